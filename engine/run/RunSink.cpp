/*
 * Fills the translated info-line patterns with a picture's row and piece numbers.
 */
#include "engine/run/RunSink.h"

#include <cstdio>

namespace qelvar {

namespace {

std::string formatLine(const char* pattern, int a, int b = 0) {
    char buffer[128];
    // snprintf cuts a line longer than 127 bytes short; patterns with one %d ignore the second
    // number.
    std::snprintf(buffer, sizeof buffer, Translated(pattern), a, b);
    return buffer;
}

}  // namespace

std::string LoadFailedLine(int row) { return formatLine(kLoadFailedPattern, row); }
std::string PieceSavedLine(int row, int piece) { return formatLine(kPieceSavedPattern, row, piece); }
std::string SaveFailedLine(int row) { return formatLine(kSaveFailedPattern, row); }

}  // namespace qelvar
