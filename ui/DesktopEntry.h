// Desktop entry files, as far as opening a link needs them: where an
// application's entry lies, and the command line in it.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qelvar::ui {

// The entry file for a desktop file ID; empty when there is none.
QString LocateDesktopEntry(QString id);

// A program and its arguments, split from a desktop entry's Exec line.
struct ExecCommand {
    QString program;
    QStringList arguments;
};
// Splits an Exec line by the desktop entry rules (double quotes, backslash
// escapes inside them, %% for a percent sign). %u/%U take url, %f/%F take
// file, each as one argument whatever it contains; without a field code the
// target is appended as the last argument. nullopt for a line that cannot be
// split (unbalanced quotes, no program).
std::optional<ExecCommand> ParseExecLine(const QString& exec, const QString& url, const QString& file);

// The Exec value of a desktop entry file's [Desktop Entry] group, with the
// value escapes (\s, \n, \t, \r, \\) undone; an empty text when the entry has
// none, nullopt when the file cannot be read.
std::optional<QString> ReadDesktopEntryExec(const QString& path);

}  // namespace qelvar::ui
