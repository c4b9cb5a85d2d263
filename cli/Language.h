// The language of qelvar-cut's info lines. They are written in Chinese, as
// the window has always listed them, and scripts read them so: Chinese
// locales and C/POSIX (or no locale at all) keep them exactly; every other
// locale reads the English the window shows.
#pragma once

namespace qelvar::cli {

// The locale as gettext finds it for messages: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty. nullptr for one unset.
bool ReadsChinese(const char* lcAll, const char* lcMessages, const char* lang);

// The English of one of the engine's marked texts, from the window's
// catalogue; the text itself when it has none.
const char* EnglishText(const char* text);

}  // namespace qelvar::cli
