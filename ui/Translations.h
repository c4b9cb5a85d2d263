// The program's own texts in the user's language. They are written in
// Chinese, as the program has always shown them; English comes from the
// catalogue the build makes from translations/qelvar_en.ts. Chinese locales
// and the C locale keep the Chinese exactly; every other locale reads English.
#pragma once

#include <QLocale>
#include <QString>

#include <string>

class QTranslator;

namespace qelvar::ui {

// Whether `locale` reads the program's texts as written.
bool ReadsChinese(const QLocale& locale);

// Installs the English catalogue into the running application when `locale`
// does not read Chinese. The translator belongs to the application; nullptr
// when none was installed.
QTranslator* InstallTranslations(const QLocale& locale = QLocale());

// The context of the texts in dialog templates and of the engine's texts the
// window shows (its refusals, its lists' entries).
inline constexpr const char* kTemplateContext = "qelvar::ui::DialogTemplate";
inline constexpr const char* kEngineContext = "qelvar::Engine";

// An engine text as the window shows it, line by line: a line that is one
// of the marked texts is translated; a line made from one of the engine's
// patterns (a run's info lines, a refusal with its bounds) is made again from
// the pattern's translation with the same numbers; any other line, a path
// for one, stays as it is.
QString EngineText(const char* text);
QString EngineText(const std::string& text);

}  // namespace qelvar::ui
