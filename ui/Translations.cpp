#include "ui/Translations.h"

#include "engine/RunSink.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTranslator>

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

QString EngineText(const char* text) { return QCoreApplication::translate(kEngineContext, text); }

QString EngineText(const std::string& text) { return EngineText(text.c_str()); }

QString InfoLineText(const std::string& line) {
    struct Pattern {
        const char* source;
        QRegularExpression match;
    };
    static const std::vector<Pattern> patterns = [] {
        std::vector<Pattern> made;
        for (const char* source : kInfoLinePatterns) {
            QString expression = QRegularExpression::escape(QString::fromUtf8(source));
            expression.replace(QStringLiteral("\\%d"), QStringLiteral("(-?\\d+)"));
            made.push_back({source, QRegularExpression(QLatin1Char('^') + expression + QLatin1Char('$'))});
        }
        return made;
    }();
    const QString text = QString::fromStdString(line);
    for (const Pattern& pattern : patterns) {
        const QRegularExpressionMatch found = pattern.match.match(text);
        if (!found.hasMatch()) continue;
        QString shown = EngineText(pattern.source);
        for (int i = 1; i <= found.lastCapturedIndex(); ++i) {
            const qsizetype at = shown.indexOf(QStringLiteral("%d"));
            if (at < 0) break;
            shown.replace(at, 2, found.captured(i));
        }
        return shown;
    }
    return EngineText(line);
}

}  // namespace qelvar::ui
