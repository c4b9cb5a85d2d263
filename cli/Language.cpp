#include "cli/Language.h"

#include <cstring>
#include <string_view>

namespace qelvar::cli {

bool ReadsChinese(const char* lcAll, const char* lcMessages, const char* lang) {
    std::string_view locale;
    for (const char* set : {lcAll, lcMessages, lang}) {
        if (set && *set) {
            locale = set;
            break;
        }
    }
    // "zh_CN.UTF-8", "zh_TW", "C.UTF-8", "POSIX": the language is what
    // stands before the territory, the codeset and the modifier.
    const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
    return language.empty() || language == "C" || language == "POSIX" || language == "zh";
}

namespace {

struct Entry {
    const char* text;
    const char* english;
};

constexpr Entry kEnglish[] = {
#include "EnglishTexts.inc"
};

}  // namespace

const char* EnglishText(const char* text) {
    for (const Entry& entry : kEnglish)
        if (std::strcmp(entry.text, text) == 0) return entry.english;
    return text;
}

}  // namespace qelvar::cli
