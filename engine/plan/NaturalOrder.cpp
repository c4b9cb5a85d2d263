/*
 * Compares names for natural ordering. Runs of digits compare by their number of significant
 * digits and then digit by digit, and other characters compare lowercased. Names still equal after
 * that compare as plain bytes, so distinct names never tie.
 */
#include "engine/plan/NaturalOrder.h"

#include <cctype>

namespace qelvar {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
char folded(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Only a run of digits in both names at once is read as a number; a digit against a letter
        // compares as characters.
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Leading zeros say nothing of the value; a longer run of
            // significant digits is the larger number.
            while (i < a.size() && a[i] == '0') ++i;
            while (j < b.size() && b[j] == '0') ++j;
            std::size_t endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            // With leading zeros skipped, "9" has 1 digit and "10" has 2, so 9 sorts first.
            if (endA - i != endB - j) return endA - i < endB - j;
            for (; i < endA; ++i, ++j)
                if (a[i] != b[j]) return a[i] < b[j];
            // Equal numbers such as "007" and "7" are both passed over, and the comparison goes on
            // after them.
            continue;
        }
        if (folded(a[i]) != folded(b[j])) return folded(a[i]) < folded(b[j]);
        ++i;
        ++j;
    }
    // When one name ends first, the shorter one sorts before the other.
    if ((i < a.size()) != (j < b.size())) return j < b.size();
    // "a07" against "A7" ties until this point and is settled by bytes.
    return a < b;
}

}  // namespace qelvar
