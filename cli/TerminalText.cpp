#include "cli/TerminalText.h"

#include <cstdint>

namespace qelvar::cli {

namespace {

// The length of the valid UTF-8 sequence at `at` that is no control
// character, or 0.
std::size_t printableSequence(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return i < text.size() ? std::uint8_t(text[i]) : std::uint8_t(0); };
    const std::uint8_t lead = byte(at);
    if (lead >= 0x20 && lead < 0x7F) return 1;
    std::size_t length = 0;
    std::uint32_t low = 0;  // the smallest code point of that length: anything below is overlong
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        low = 0xA0;  // U+0080 to U+009F are the C1 controls
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = 0x10000;
    } else {
        return 0;
    }
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byte(at + i);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string terminalText(const std::string& text, bool keepLineEnds) {
    static const char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (keepLineEnds && text[i] == '\n') {
            shown += '\n';
            ++i;
            continue;
        }
        // A backslash that an x follows would read as one of our escapes:
        // it is escaped itself, so that a name holding the four characters
        // \x0a never prints as one holding a line end does.
        const bool readsAsEscape = text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'x';
        if (const std::size_t length = readsAsEscape ? 0 : printableSequence(text, i)) {
            shown.append(text, i, length);
            i += length;
            continue;
        }
        const auto byte = std::uint8_t(text[i++]);
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 15];
    }
    return shown;
}

}  // namespace qelvar::cli
