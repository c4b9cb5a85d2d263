// qelvar-cut: the cutting engine from a terminal or a script.
#include "cli/CommandLine.h"
#include "cli/FolderArgs.h"
#include "cli/HandCuts.h"
#include "cli/Language.h"
#include "cli/ListChecks.h"
#include "cli/PathList.h"
#include "cli/TerminalSink.h"
#include "cli/TerminalText.h"
#include "cli/Usage.h"
#include "engine/run/CutWorker.h"
#include "engine/job/StartChecks.h"
#include "engine/kit/Files.h"
#include "engine/plan/BatchCollisions.h"
#include "engine/plan/RunFolders.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>

using namespace qelvar::cli;

namespace {

int refuse(const std::string& message) {
    std::fprintf(stderr, "%s\n", terminalText(message, true).c_str());
    return kExitRefused;
}

// A signal asks the run in hand to stop after its piece; the worker checks
// between pieces, so every file written is whole.
std::atomic<qelvar::CutWorker*> g_worker{nullptr};
volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void stopRun(int signal) {
    g_stopSignal = signal;
    if (qelvar::CutWorker* worker = g_worker.load()) worker->stop();
}

void stopOnSignals() {
    struct sigaction action {};
    action.sa_handler = stopRun;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // A closed terminal or a dropped connection (HUP), QUIT and a reader of
    // the info lines that went away (PIPE, as in `qelvar-cut ... | head`) end
    // a run as TERM does: their default actions would kill it between a
    // temporary file and its rename.
    // One ignored by whoever started us (nohup's HUP, a shell's background
    // INT and QUIT) stays ignored, but a reader gone away always stops the
    // run; one blocked there would never arrive, and one already pending
    // arrives now, handled.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        struct sigaction before {};
        sigaction(signal, nullptr, &before);
        if (before.sa_handler == SIG_IGN && signal != SIGPIPE) continue;
        sigaction(signal, &action, nullptr);
        sigaddset(&stopSignals, signal);
    }
    sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: a signal while the pictures are listed and measured must
    // end the run as one during the run does, not by its default action.
    stopOnSignals();
    if (!ReadsChinese(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")))
        qelvar::SetTextTranslation(&EnglishText);
    CommandLine line = parseCommandLine(argc, argv);
    if (line.exitStatus) {
        std::fputs(terminalText(line.answer, true).c_str(), *line.exitStatus == kExitOk ? stdout : stderr);
        return *line.exitStatus;
    }
    qelvar::StartDecision decision = qelvar::CheckStart(line.settings);
    if (!decision.accepted) return refuse(startRefusal(decision, line.settings));
    decision.job.shardIndex = line.shardIndex;
    decision.job.shardCount = line.shardCount;
    if (line.pictures.empty()) return refuse(std::string("qelvar-cut: no pictures given\n\n") + usage());
    ListedPictures listed =
        ListPictures(line.pictures, line.recursive, line.threads, decision.job.archive != qelvar::ArchiveKind::None);
    for (const std::string& note : listed.notes) std::fprintf(stderr, "qelvar-cut: %s\n", terminalText(note).c_str());
    if (listed.paths.empty()) return refuse("qelvar-cut: no pictures under the folders given");
    decision.job.cutsAt = line.cutsAt;
    std::vector<std::vector<std::int64_t>> rowCuts;
    if (!line.cutsFile.empty())
        if (const auto refusal = ReadRowCuts(line.cutsFile, listed.paths, rowCuts)) return refuse(*refusal);
    const bool handLines = !line.cutsAt.empty() || !line.cutsFile.empty();
    if (const auto refusal = CheckPictures(decision.job, listed.paths, listed.folders, handLines))
        return refuse(*refusal);

    if (const auto refusal = qelvar::CheckDestFolder(line.settings.destFolder, true)) return refuse(*refusal);
    PathList list(std::move(listed.paths), std::move(listed.folders));
    list.setRowCuts(std::move(rowCuts));
    for (const std::string& folder : qelvar::FoldersOfRun(line.settings.destFolder, list))
        for (const qelvar::kit::RemovedTemp& stale : qelvar::kit::removeStaleTempFiles(folder))
            std::fprintf(stderr, "qelvar-cut: removed %s, a temporary %s left by a run that was killed\n",
                         terminalText(stale.path).c_str(), stale.folder ? "folder" : "file");

    if (const auto collision = qelvar::FindKeepNameCollision(decision.job, list))
        return refuse("qelvar-cut: --keep-name: " + collision->firstPath + " and " + collision->secondPath +
                      " would both be written as " + collision->fileName);
    if (const auto collision = qelvar::FindBatchCollision(decision.job, list))
        return refuse("qelvar-cut: " + collision->firstPath + " and " + collision->secondPath +
                      " would both be written to " + collision->fileName);
    TerminalSink sink(::isatty(STDERR_FILENO) != 0);
    qelvar::CutWorker worker(decision.job, list, sink, line.threads);
    g_worker = &worker;
    // A signal before the worker was there asks it to stop at once.
    if (g_stopSignal != 0) worker.stop();
    const bool failures = worker.run().anyFailure();
    g_worker = nullptr;
    if (g_stopSignal != 0) return kExitBySignal + g_stopSignal;
    return failures ? kExitFailures : kExitOk;
}
