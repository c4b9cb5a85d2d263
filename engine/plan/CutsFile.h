// A file of hand-placed cut lines, so that lines placed in the window can
// cut the same pictures from a script (or on another machine): UTF-8 text,
// one picture a line, "PATH<TAB>Y1,Y2,...". The positions are rows (columns
// when the run cuts vertically) in the source picture's pixels, before any
// shrink. A path may be relative to the file's own folder. Blank lines and
// lines whose first non-blank character is '#' are skipped; a byte order
// mark and Windows line ends are taken as well.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qelvar {

struct CutsFileEntry {
    std::string path;                 // UTF-8; absolute once read
    std::vector<std::int64_t> lines;  // each above 0, ascending, none twice
};

struct CutsFileContents {
    std::vector<CutsFileEntry> entries;  // the good lines, in the file's order
    // One text per bad line, "FILE:LINE: what is wrong", in the file's order;
    // a line with an error gives no entry. A file that cannot be read gives
    // one error and no entries.
    std::vector<std::string> errors;
};

// Reads the file. Each line's positions must be whole numbers above 0
// (given in any order: they are sorted, and one given twice counts once);
// its picture must exist, and may be listed once. Whether a position lies
// inside its picture is left to the run, which refuses that picture.
CutsFileContents ReadCutsFile(const std::string& path);

// Writes the entries, pictures under the file's folder by a path relative to
// it (so the file and its pictures can move together), others as given.
// The file is complete or not there: it is written beside and moved in
// place. False with the reason in `error` (a path holding a tab or a line
// break, a folder that cannot be written).
bool WriteCutsFile(const std::string& path, const std::vector<CutsFileEntry>& entries, std::string* error = nullptr);

// The positions written "Y1,Y2,..." and read back: the window's list, the
// file and --cuts-at share one spelling. Parsing answers false (with the
// reason) for an empty list, a position that is not a whole number above 0.
std::string FormatCutLines(const std::vector<std::int64_t>& lines);
bool ParseCutLines(const std::string& text, std::vector<std::int64_t>& lines, std::string& error);

}  // namespace qelvar
