// Qt's own texts (the standard buttons, the file dialogs, the edit menus) in
// the user's language, as the platform's own dialogs would show them. The
// program's texts are written in the language they are shown in and take no
// part in this.
#pragma once

#include <QLocale>

class QTranslator;

namespace qelvar::ui {

// Installs Qt's translations for `locale` into the running application. The
// translator belongs to the application; nullptr when Qt has none for the
// locale, and its texts stay English.
QTranslator* InstallQtTranslations(const QLocale& locale = QLocale());

}  // namespace qelvar::ui
