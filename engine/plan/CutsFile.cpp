/*
 * Reads and writes the cut-lines file. ReadCutsFile goes line by line, skips blank and '#' lines,
 * and hands every other line to readEntry, which splits it at its last tab, parses the positions
 * with ParseCutLines and resolves the path against the file's own folder. Bad lines are collected
 * as errors and reading goes on. WriteCutsFile goes the other way: paths under the file's folder
 * are written relative to it, and the positions are spelled by FormatCutLines.
 */
#include "engine/plan/CutsFile.h"

#include "engine/kit/Files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

namespace qelvar {

namespace fs = std::filesystem;

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A whole number above 0, in decimal digits only: no sign, no spaces inside.
bool parsePosition(const std::string& text, std::int64_t& value) {
    // At most 18 digits keeps the value below 10^18, so value * 10 + digit never overflows a
    // signed 64-bit number.
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // "0" or "000" parse to 0 and are refused here.
    return value > 0;
}

// The entry of one line that is neither blank nor a comment; the error
// text when the line is bad.
std::string readEntry(const std::string& line, const fs::path& folder, CutsFileEntry& entry) {
    // Splitting at the last tab lets the path itself hold a tab, so the part after it holds no
    // tab.
    const auto tab = line.rfind('\t');
    if (tab == std::string::npos) return "no tab between the picture and its lines";
    const std::string path = line.substr(0, tab);
    if (trimmed(path).empty()) return "no picture before the tab";
    std::string why;
    // The positions are checked before the picture, so a line with both faults reports its
    // positions.
    if (!ParseCutLines(line.substr(tab + 1), entry.lines, why)) return why;
    const fs::path picture = fs::path(path).is_absolute() ? fs::path(path) : folder / fs::path(path);
    // lexically_normal folds "." and "..", so "a/../b.png" and "b.png" become one string, and the
    // duplicate check in ReadCutsFile catches both.
    entry.path = picture.lexically_normal().string();
    std::error_code error;
    // The error_code form answers false instead of throwing, so an unreadable path is reported as
    // no picture.
    if (!fs::is_regular_file(entry.path, error)) return "no picture at " + entry.path;
    return {};
}

}  // namespace

std::string FormatCutLines(const std::vector<std::int64_t>& lines) {
    std::string text;
    // {3, 10} gives "3,10"; an empty list gives "".
    for (const std::int64_t line : lines) text += (text.empty() ? "" : ",") + std::to_string(line);
    return text;
}

bool ParseCutLines(const std::string& text, std::vector<std::int64_t>& lines, std::string& error) {
    lines.clear();
    std::stringstream in(text);
    std::string part;
    // getline yields no empty last part for "5,", which is why the trailing comma is checked after
    // the loop; ",5" yields "" first, and that is refused as no position.
    while (std::getline(in, part, ',')) {
        std::int64_t value = 0;
        if (!parsePosition(trimmed(part), value)) {
            error = "\"" + trimmed(part) + "\" is no position: a whole number above 0 is wanted";
            return false;
        }
        lines.push_back(value);
    }
    if (!text.empty() && text.back() == ',') {
        error = "a position is missing after the last comma";
        return false;
    }
    if (lines.empty()) {
        error = "no positions";
        return false;
    }
    std::sort(lines.begin(), lines.end());
    // "30,10,10" ends as {10, 30}.
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return true;
}

CutsFileContents ReadCutsFile(const std::string& path) {
    CutsFileContents contents;
    // Binary mode keeps a '\r' at each line end, which is stripped explicitly below.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        contents.errors.push_back(path + ": the file cannot be read");
        return contents;
    }
    const fs::path folder = fs::absolute(fs::path(path)).parent_path();
    std::set<std::string> listed;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        CutsFileEntry entry;
        std::string why = readEntry(line, folder, entry);
        // Only an otherwise good line counts as a listing; the later copy gets the error and the
        // first stays an entry.
        if (why.empty() && !listed.insert(entry.path).second) why = entry.path + " is listed twice";
        if (!why.empty())
            contents.errors.push_back(path + ":" + std::to_string(number) + ": " + why);
        else
            contents.entries.push_back(std::move(entry));
    }
    return contents;
}

bool WriteCutsFile(const std::string& path, const std::vector<CutsFileEntry>& entries, std::string* error) {
    const auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const fs::path folder = fs::absolute(fs::path(path)).parent_path();
    // Readers skip this line, as it starts with '#'.
    std::string text = "# Cut lines: picture<TAB>positions in its own pixels\n";
    for (const CutsFileEntry& entry : entries) {
        // A tab or line break would split the entry wrongly when the file is read back.
        if (entry.path.find_first_of("\t\r\n") != std::string::npos)
            return fail(entry.path + ": a path with a tab or a line break cannot be written");
        const fs::path picture = fs::absolute(fs::path(entry.path)).lexically_normal();
        const fs::path relative = picture.lexically_relative(folder);
        // An empty result (no relative path exists) or one starting with ".." means the picture is
        // outside the folder, so its absolute path is written.
        const bool under = !relative.empty() && *relative.begin() != "..";
        text += (under ? relative : picture).string() + "\t" + FormatCutLines(entry.lines) + "\n";
    }
    kit::Error written;
    if (!kit::writeFileAtomically(path, std::vector<std::uint8_t>(text.begin(), text.end()), written))
        return fail(path + ": " + written.text());
    return true;
}

}  // namespace qelvar
