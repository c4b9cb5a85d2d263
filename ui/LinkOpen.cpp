#include "ui/LinkOpen.h"

#include "ui/MessageBoxes.h"

#include "config.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace qelvar::ui {

namespace {

std::optional<QString> registeredHtmlBrowser() {
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
    if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        query.kill();
        return std::nullopt;
    }
    const QString id = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    if (id.isEmpty()) return std::nullopt;
    const QString path = LocateDesktopEntry(id);
    if (path.isEmpty()) return std::nullopt;
    return ReadDesktopEntryExec(path);
}

// How long an opener may take to give up before we take it that it opened
// the target. Openers that fail do so at once; those that succeed mostly end
// at once too, having handed the target to a viewer.
constexpr int kOpenerGraceMs = 3000;

// The desktop's opener, asked in a way that tells its outcome. Qt's own way
// only tells whether the opener could be started: on a desktop with no
// viewer for the file it reports success, and nothing opens.
bool openOnDesktop(const QUrl& url) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty())
        return RunOpener(opener, {url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)},
                         kOpenerGraceMs);
#endif
    return QDesktopServices::openUrl(url);
}

int startDetachedProgram(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments) ? kOpenedOk : StartFailureCode(program);
}

}  // namespace

LinkDesktop LinkDesktop::desktop() {
    return {openOnDesktop, registeredHtmlBrowser, startDetachedProgram, [] { QApplication::beep(); }};
}

LinkTarget ResolveTarget(const QString& target) {
    // Two letters at least, so that a drive letter is not taken for a scheme.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (scheme.match(target).hasMatch()) {
        const QUrl url(target);
        if (url.isValid()) return {url, url.isLocalFile() ? url.toLocalFile() : QString()};
    }
    if (target.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        return {QUrl(QStringLiteral("http://") + target), {}};
    const QDir programDir(QCoreApplication::applicationDirPath());
    QString path = QDir::cleanPath(programDir.absoluteFilePath(target));
    // An installed program keeps its files in the shared data folder; the
    // build system gives its place relative to the program's folder.
    const QString installed =
        QDir::cleanPath(programDir.absoluteFilePath(QStringLiteral(QELVAR_DATA_FROM_PROGRAM "/") + target));
    if (!QFileInfo::exists(path) && QFileInfo::exists(installed)) path = installed;
    return {QUrl::fromLocalFile(path), path};
}

int ShellOpen(const QString& target, const LinkDesktop& desktop, const QString& alternative) {
    if (!alternative.isEmpty()) {
        const LinkTarget resolved = ResolveTarget(target);
        const bool present = !resolved.isFile() || QFileInfo::exists(resolved.localPath);
        if (!target.trimmed().isEmpty() && present && desktop.openUrl(resolved.url)) return kOpenedOk;
        return ShellOpen(alternative, desktop);
    }
    // Nothing to open; a browser given no argument would only show its start page.
    if (target.trimmed().isEmpty()) return kFileNotFound;

    const LinkTarget resolved = ResolveTarget(target);
    // The desktop's opener only reports whether it could be started, so a
    // file that is not there is caught here, with the shell's codes for it.
    int code = kNoAssociation;
    if (resolved.isFile() && !QFileInfo::exists(resolved.localPath))
        code = QFileInfo(resolved.localPath).absoluteDir().exists() ? kFileNotFound : kPathNotFound;
    else if (desktop.openUrl(resolved.url))
        return kOpenedOk;

    // The HTML browser, started directly: the target is one argument of its
    // own and no shell ever reads it, so no text in it can change the command.
    const std::optional<QString> exec = desktop.htmlBrowserCommand();
    if (!exec) return code;
    const QString url = resolved.url.toString(QUrl::FullyEncoded);
    const std::optional<ExecCommand> command = ParseExecLine(*exec, url, resolved.isFile() ? resolved.localPath : url);
    if (!command) return kIncompleteAssociation;
    return desktop.startProgram(command->program, command->arguments);
}

bool RunOpener(const QString& program, const QStringList& arguments, int graceMs) {
#if defined(Q_OS_UNIX)
    // Started by hand rather than through QProcess, which would end an
    // opener still showing the target when its object goes away.
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& argument : arguments) words.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;

    // A thread of its own waits for the opener for as long as it runs, so
    // that it never lingers as a zombie; we only wait for the grace period.
    constexpr int kRunning = -1;
    auto status = std::make_shared<std::atomic<int>>(kRunning);
    std::thread([pid, status] {
        int raw = 0;
        while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        status->store(raw & 0xffff);
    }).detach();

    QElapsedTimer clock;
    clock.start();
    while (status->load() == kRunning) {
        if (clock.elapsed() >= graceMs) return true;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int raw = status->load();
    return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
#else
    Q_UNUSED(graceMs);
    return QProcess::startDetached(program, arguments);
#endif
}

QString OpenErrorText(int code) {
    switch (code) {
    case 0: return QStringLiteral("The operating system is out\nof memory or resources.");
    case 2: return QStringLiteral("The specified file was not found.");
    case 3: return QStringLiteral("The specified path was not found.");
    case 5: return QStringLiteral("The operating system denied\naccess to the specified file.");
    case 8: return QStringLiteral("There was not enough memory to complete the operation.");
    case 11: return QStringLiteral("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
    case 26: return QStringLiteral("A sharing violation occurred. ");
    case 27: return QStringLiteral("The filename association is\nincomplete or invalid.");
    case 28: return QStringLiteral("The DDE transaction could not\nbe completed because the request timed out.");
    case 29: return QStringLiteral("The DDE transaction failed.");
    case 30:
        return QStringLiteral(
            "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.");
    case 31: return QStringLiteral("There is no application associated\nwith the given filename extension.");
    case 32: return QStringLiteral("The specified dynamic-link library was not found.");
    default: return QStringLiteral("Unknown Error (%1) occurred.").arg(code);
    }
}

void ShowOpenError(int code, QWidget* parent) {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    QStringLiteral("Can't open link:\n\n") + OpenErrorText(code), QMessageBox::Ok, parent);
    FitCaption(box);
    box.exec();
}

// This platform's failures on the codes of the error table:
//   a program path whose folder is missing        -> 3 (path not found)
//   a program that is not there / not on PATH     -> 2 (file not found)
//   a program file without the right to run it    -> 5 (access denied)
//   a program that is there but would not start   -> 11 (invalid program)
// ShellOpen adds: a missing target file -> 2 (3 when its folder is missing),
// a target nothing on the desktop opens -> 31, a browser entry without a
// usable command line -> 27.
int StartFailureCode(const QString& program) {
    if (!program.contains(QLatin1Char('/')))
        return QStandardPaths::findExecutable(program).isEmpty() ? kFileNotFound : kInvalidProgram;
    const QFileInfo info(program);
    if (!info.absoluteDir().exists()) return kPathNotFound;
    if (!info.exists()) return kFileNotFound;
    if (info.isDir() || !info.isExecutable()) return kAccessDenied;
    return kInvalidProgram;
}

}  // namespace qelvar::ui
