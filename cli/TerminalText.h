// Text from file names, prefixes and folders on its way to a terminal.
#pragma once

#include <string>

namespace qelvar::cli {

// The text with every control character (C0, DEL, the C1 range) and every
// byte that is not part of valid UTF-8 written as \xNN, as ls does with
// such names: an escape sequence in a file name must not reach the
// terminal and rewrite the screen. A backslash before an x is written as
// \x5c, so every \x the text shows is an escape and no two texts print
// alike; other backslashes (a folder's separator on Windows) stay as they
// are. Line ends are kept when asked, for messages of several lines.
std::string terminalText(const std::string& text, bool keepLineEnds = false);

}  // namespace qelvar::cli
