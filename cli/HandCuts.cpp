/*
 * Matches each picture to its hand lines from a cuts file. The file is read whole and refused if
 * any line is faulty; otherwise its entries are keyed by the file they name, and each picture
 * looks up its own key.
 */
#include "cli/HandCuts.h"

#include "engine/plan/CutsFile.h"

#include <filesystem>
#include <map>

namespace qelvar::cli {

namespace {

// Two spellings of one file, such as ./a.png and a.png, get one key. If weakly_canonical fails,
// the absolute path normalized by text alone is used instead.
std::string sameFileKey(const std::string& path) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::absolute(path).lexically_normal().string() : canonical.string();
}

}  // namespace

std::optional<std::string> ReadRowCuts(const std::string& cutsFile, const std::vector<std::string>& paths,
                                       std::vector<std::vector<std::int64_t>>& cuts) {
    const CutsFileContents contents = ReadCutsFile(cutsFile);
    if (!contents.errors.empty()) {
        std::string refusal = "qelvar-cut: --cuts-file: the file has faults; nothing was cut";
        for (const std::string& error : contents.errors) refusal += "\n" + error;
        return refusal;
    }
    std::map<std::string, const CutsFileEntry*> byFile;
    // A file listed twice keeps its last entry. The pointers stay valid because contents lives to
    // the end of this function.
    for (const CutsFileEntry& entry : contents.entries) byFile[sameFileKey(entry.path)] = &entry;
    // On a refusal cuts is left as it was. Here it is reset to one empty list per picture, so an
    // unlisted picture gets no lines.
    cuts.assign(paths.size(), {});
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (const auto found = byFile.find(sameFileKey(paths[i])); found != byFile.end())
            cuts[i] = found->second->lines;
    return std::nullopt;
}

}  // namespace qelvar::cli
