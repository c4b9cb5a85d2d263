// Names in the order people count them: page2 before page10.
#pragma once

#include <string>

namespace qelvar {

// Runs of digits compare by their value, everything else letter by letter
// without regard to ASCII case; names that still tie compare byte by byte,
// so the order is total and the same on every machine.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace qelvar
