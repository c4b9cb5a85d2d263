// Opening a link's target on the desktop, and the box shown when that fails.
//
// Results follow the classic shell convention the error box is written for:
// a value above 32 means the target was opened, 32 or less is an error code
// from the table in OpenErrorText.
#pragma once

#include "ui/DesktopEntry.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace qelvar::ui {

inline constexpr int kOpenedOk = 33;  // any value above 32 means success

// The error codes this platform's failures are reported with.
enum OpenError : int {
    kOutOfResources = 0,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kAccessDenied = 5,
    kInvalidProgram = 11,
    kIncompleteAssociation = 27,
    kNoAssociation = 31,
};

// What a link asks of the desktop. desktop() talks to the real one; tests
// put doubles in so that no browser is ever started.
struct LinkDesktop {
    // The desktop's own opener for a URL (file or web); true only when
    // something there took the target (see RunOpener).
    std::function<bool(const QUrl&)> openUrl;
    // The Exec line of the browser registered for HTML; nullopt when no
    // browser is registered, an empty text when its entry has no command.
    std::function<std::optional<QString>()> htmlBrowserCommand;
    // Starts a program directly with its arguments; a result code as above.
    std::function<int(const QString& program, const QStringList& arguments)> startProgram;
    std::function<void()> beep;

    static LinkDesktop desktop();
};

// How a target is understood: "http://…", "mailto:…" and other URLs with a
// scheme as they stand; a bare host name "www.…" as a web address; anything
// else as a file. A relative file name is looked for beside the program, then
// in an installation's shared data folder, never in the current folder, which
// a file dialog may have moved anywhere.
struct LinkTarget {
    QUrl url;
    QString localPath;  // set for files
    bool isFile() const { return !localPath.isEmpty(); }
};
LinkTarget ResolveTarget(const QString& target);

// Opens the target: the desktop's opener first, then the HTML browser
// started directly with the target as one argument.
//
// With an alternative (the same content in a form any browser shows, such as
// help pages beside a compiled help file), a target the desktop's opener
// cannot open is not handed to the browser, which could not show it: the
// alternative is opened instead, by the same two steps, and the result is its.
int ShellOpen(const QString& target, const LinkDesktop& desktop, const QString& alternative = {});

// Runs an opener program with its arguments and tells whether it opened its
// target: true when it ends with success, or is still at work after graceMs
// (an opener may run the viewer it chose until that closes); false when it
// cannot be started or ends with a failure. The window's events, but not
// the user's input, are served while it is waited for.
bool RunOpener(const QString& program, const QStringList& arguments, int graceMs);

// The text for a result code, and the warning box that shows it.
QString OpenErrorText(int code);
void ShowOpenError(int code, QWidget* parent);

// Why a program could not be started, as one of the codes above.
int StartFailureCode(const QString& program);

}  // namespace qelvar::ui
