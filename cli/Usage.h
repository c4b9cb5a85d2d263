// qelvar-cut's help text and the format names it takes.
#pragma once

#include <string>

namespace qelvar::cli {

// The format names the command line takes: each format's extension
// without its dot, in the window's list order.
std::string formatName(int index);

// "jpg, bmp, … or webp".
std::string formatNames();

std::string usage();

}  // namespace qelvar::cli
