/*
 * Reads what opening a link with a desktop application needs. The entry file is found from its ID.
 * Its Exec value is read from the [Desktop Entry] group with the value escapes undone, then split
 * into a program and arguments with the link put in place. The two layers of escaping are undone
 * in that order: value escapes first, then the Exec quoting rules on what is left.
 */
#include "ui/DesktopEntry.h"

#include <QFile>
#include <QStandardPaths>

namespace qelvar::ui {

namespace {

// Undoes the key-file value escapes: a\sb becomes "a b". A backslash before any other character,
// or at the very end, is kept, so \" reaches ParseExecLine unchanged.
QString undoValueEscapes(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        switch (value[i + 1].unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default:  // not a value escape: left for the Exec quoting rules
            out += c;
            continue;
        }
        // Skips the escape's second character, already written.
        ++i;
    }
    return out;
}

}  // namespace

// A desktop file ID names applications/<id>, or a subfolder when it holds
// dashes ("vendor-browser.desktop" may live at applications/vendor/browser.desktop).
QString LocateDesktopEntry(QString id) {
    // Each failed lookup turns the first remaining dash into a slash. So
    // vendor-web-browser.desktop is tried as is, then as vendor/web-browser.desktop, then as
    // vendor/web/browser.desktop.
    for (;;) {
        const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
        if (!path.isEmpty()) return path;
        const qsizetype dash = id.indexOf(QLatin1Char('-'));
        if (dash < 0) return {};
        id[dash] = QLatin1Char('/');
    }
}

std::optional<ExecCommand> ParseExecLine(const QString& exec, const QString& url, const QString& file) {
    QStringList words;
    QString word;
    bool inWord = false;    // a word has begun, even if it may still expand to nothing
    bool keepWord = false;  // it holds text, quotes or a non-empty expansion
    bool quoted = false;
    // Set by any %u, %U, %f or %F, even inside quotes; it decides whether the url is appended at
    // the end.
    bool targetUsed = false;

    // A word made only of codes that expand to nothing is dropped, so a lone %i adds no argument.
    // An empty "" is kept as an empty argument.
    auto flush = [&] {
        if (keepWord) words << word;
        word.clear();
        inWord = keepWord = false;
    };
    // Field codes; the deprecated and informational ones expand to nothing here.
    auto expand = [&](QChar code) {
        switch (code.unicode()) {
        case '%':
            word += QLatin1Char('%');
            keepWord = true;
            break;
        case 'u':
        case 'U':
            word += url;
            keepWord = true;
            targetUsed = true;
            break;
        case 'f':
        case 'F':
            word += file;
            keepWord = true;
            targetUsed = true;
            break;
        default: break;
        }
    };

    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        const bool hasNext = i + 1 < exec.size();
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && hasNext && QStringLiteral("\"`$\\").contains(exec[i + 1])) {
                word += exec[++i];
            } else if (c == QLatin1Char('%') && hasNext) {
                expand(exec[++i]);
            } else {
                word += c;
            }
            continue;
        }
        if (c.isSpace()) {
            if (inWord) flush();
            continue;
        }
        inWord = true;
        if (c == QLatin1Char('"')) {
            quoted = keepWord = true;
        } else if (c == QLatin1Char('%') && hasNext) {
            expand(exec[++i]);
        } else {
            word += c;
            keepWord = true;
        }
    }
    // An unclosed quote refuses the whole line.
    if (quoted) return std::nullopt;
    if (inWord) flush();
    // A line whose first word is empty, such as one starting with "", has no program to run.
    if (words.isEmpty() || words.first().isEmpty()) return std::nullopt;

    ExecCommand command{words.takeFirst(), words};
    // Without any url or file code, the url (not the file) goes last.
    if (!targetUsed) command.arguments << url;
    return command;
}

std::optional<QString> ReadDesktopEntryExec(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Only keys under a [Desktop Entry] header count; any other group header ends it.
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The first Exec key wins; the key must be exactly Exec, so localized Exec[xx] keys do not
        // match.
        if (equals > 0 && line.left(equals).trimmed() == QLatin1String("Exec"))
            return undoValueEscapes(line.mid(equals + 1).trimmed());
    }
    // A readable file with no Exec in the group gives an empty text, not nullopt.
    return QString();
}

}  // namespace qelvar::ui
