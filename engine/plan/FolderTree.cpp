/*
 * Lists every file under a root, depth-first. Each folder gives its files first, then each
 * subfolder in turn, both in natural order, and each entry carries its subfolder's path relative
 * to the root, joined with "/". Names starting with '.' are skipped, and links are followed only
 * to files. A folder that cannot be opened gives one entry with its third field set.
 */
#include "engine/plan/FolderTree.h"

#include "engine/plan/NaturalOrder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qelvar {

namespace {

namespace fs = std::filesystem;

void walk(const fs::path& folder, const std::string& below, std::vector<TreeFile>& out) {
    std::vector<std::string> files, folders;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        out.push_back({folder.string(), below, true});
        return;
    }
    // An error while iterating ends this folder's listing quietly; the names read so far are still
    // used.
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code kindError;
        if (it->is_symlink(kindError)) {
            if (it->is_regular_file(kindError)) files.push_back(name);  // the file it leads to
        } else if (it->is_directory(kindError)) {
            folders.push_back(name);
        } else if (it->is_regular_file(kindError)) {
            files.push_back(name);
        }
    }
    std::sort(files.begin(), files.end(), NaturalLess);
    std::sort(folders.begin(), folders.end(), NaturalLess);
    // Files directly in the root carry an empty relative path.
    for (const std::string& name : files) out.push_back({(folder / name).string(), below});
    for (const std::string& name : folders) walk(folder / name, below.empty() ? name : below + "/" + name, out);
}

}  // namespace

std::vector<TreeFile> FilesUnder(const std::string& root) {
    std::vector<TreeFile> out;
    walk(fs::path(root), {}, out);
    return out;
}

}  // namespace qelvar
