// qelvar-cut: the cutting engine from a terminal or a script.
#include "cli/CommandLine.h"
#include "cli/PathList.h"
#include "cli/TerminalSink.h"
#include "cli/Usage.h"
#include "engine/CutWorker.h"
#include "engine/StartChecks.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

using namespace qelvar::cli;

namespace {

int refuse(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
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
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line = parseCommandLine(argc, argv);
    if (line.exitStatus) {
        std::fputs(line.answer.c_str(), *line.exitStatus == kExitOk ? stdout : stderr);
        return *line.exitStatus;
    }
    const qelvar::StartDecision decision = qelvar::CheckStart(line.settings);
    if (!decision.accepted) return refuse(decision.message);
    if (line.pictures.empty()) return refuse(std::string("qelvar-cut: no pictures given\n\n") + usage());

    if (const auto refusal = qelvar::CheckDestFolder(line.settings.destFolder, true)) return refuse(*refusal);

    PathList list(std::move(line.pictures));
    TerminalSink sink(::isatty(STDERR_FILENO) != 0);
    qelvar::CutWorker worker(decision.job, list, sink, line.threads);
    g_worker = &worker;
    stopOnSignals();
    const bool failures = worker.run().anyFailure();
    if (g_stopSignal != 0) return kExitBySignal + g_stopSignal;
    return failures ? kExitFailures : kExitOk;
}
