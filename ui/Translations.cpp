/*
 * Decides whether the English catalogue is installed, and turns engine texts into the window's
 * language line by line. Each line is tried against regular expressions built once from the
 * engine's patterns, kOutOfRange included. A match is rebuilt from the pattern's translation with
 * the captured numbers. A line that no pattern matches is looked up as a plain text, and
 * QCoreApplication::translate gives it back unchanged when the catalogue has no entry for it.
 */
#include "ui/Translations.h"

#include "engine/run/RunSink.h"
#include "engine/job/StartChecks.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTranslator>

#include <iterator>
#include <string>
#include <vector>

namespace qelvar::ui {

bool ReadsChinese(const QLocale& locale) {
    // C and POSIX are what scripts and services run under: the texts they
    // have always seen.
    return locale.language() == QLocale::Chinese || locale.language() == QLocale::C;
}

QTranslator* InstallTranslations(const QLocale& locale) {
    if (ReadsChinese(locale)) return nullptr;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral(":/i18n/qelvar_en.qm")) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

namespace {

struct Pattern {
    const char* source;
    QRegularExpression match;
    QStringList holders;  // "%d" or "%1".."%9", in the order they stand in the source
};

const std::vector<Pattern>& patterns() {
    static const std::vector<Pattern> made = [] {
        // Holders are searched for in the escaped text, where '%' stands as '\%'; each holder is
        // then replaced by a capture for a signed integer.
        const QRegularExpression holder(QStringLiteral("\\\\%(d|[1-9])"));
        std::vector<Pattern> all;
        std::vector<const char*> sources(std::begin(kInfoLinePatterns), std::end(kInfoLinePatterns));
        sources.push_back(kOutOfRange);
        for (const char* source : sources) {
            QString expression = QRegularExpression::escape(QString::fromUtf8(source));
            QStringList holders;
            for (const QRegularExpressionMatch& found : holder.globalMatch(expression))
                holders << QLatin1Char('%') + found.captured(1);
            expression.replace(holder, QStringLiteral("(-?\\d+)"));
            all.push_back({source, QRegularExpression(QLatin1Char('^') + expression + QLatin1Char('$')), holders});
        }
        return all;
    }();
    return made;
}

QString lineText(const QString& line) {
    for (const Pattern& pattern : patterns()) {
        const QRegularExpressionMatch found = pattern.match.match(line);
        if (!found.hasMatch()) continue;
        QString shown = QCoreApplication::translate(kEngineContext, pattern.source);
        for (int i = 1; i <= found.lastCapturedIndex(); ++i) {
            const QString& holder = pattern.holders[i - 1];
            // Numbered holders may stand in any order in a translation, so each one is replaced
            // wherever it occurs. A '%d' holder is positional, so each capture fills the first
            // '%d' still left: '%d of %d' with 3 and 7 gives '3 of 7'.
            if (holder != QLatin1String("%d")) {
                shown.replace(holder, found.captured(i));
                continue;
            }
            const qsizetype at = shown.indexOf(holder);
            if (at >= 0) shown.replace(at, holder.size(), found.captured(i));
        }
        return shown;
    }
    return QCoreApplication::translate(kEngineContext, line.toUtf8().constData());
}

}  // namespace

QString EngineText(const char* text) { return EngineText(std::string(text)); }

QString EngineText(const std::string& text) {
    QStringList lines = QString::fromStdString(text).split(QLatin1Char('\n'));
    for (QString& line : lines) line = lineText(line);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace qelvar::ui
