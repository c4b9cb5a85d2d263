#include "cli/FolderArgs.h"

#include "engine/run/CutWorker.h"
#include "engine/plan/FolderTree.h"
#include "engine/source/PictureSizes.h"
#include "engine/run/TaskPool.h"

#include <filesystem>
#include <future>
#include <memory>

namespace qelvar::cli {

ListedPictures ListPictures(const std::vector<std::string>& arguments, bool recursive, unsigned threads) {
    struct Found {
        TreeFile file;
        std::future<bool> picture;  // not set: given by name, taken as it is
    };
    std::vector<Found> found;
    std::unique_ptr<TaskPool> pool;
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (!recursive || !std::filesystem::is_directory(argument, error)) {
            found.push_back({{argument, {}}, {}});
            continue;
        }
        if (!pool) pool = std::make_unique<TaskPool>(RunThreads(threads));
        for (TreeFile& file : FilesUnder(argument)) {
            auto look = pool->submit([path = file.path] { return IsPictureFile(path); });
            found.push_back({std::move(file), std::move(look)});
        }
    }
    ListedPictures listed;
    for (Found& f : found) {
        if (f.picture.valid() && !f.picture.get()) continue;
        listed.paths.push_back(std::move(f.file.path));
        listed.folders.push_back(std::move(f.file.folder));
    }
    return listed;
}

}  // namespace qelvar::cli
