#include "ui/Translations.h"

#include <QCoreApplication>
#include <QTranslator>

#include <string>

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

}  // namespace qelvar::ui
