#include "cli/FolderArgs.h"

#include "engine/run/CutWorker.h"
#include "engine/plan/FolderTree.h"
#include "engine/source/PictureSizes.h"
#include "engine/run/TaskPool.h"

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>
#include <future>
#include <memory>

namespace qelvar::cli {

namespace {

// A file that cannot be opened cannot be told a picture or not: it stays in
// the list, so the run says it could not read it instead of passing over it.
bool readable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno != EACCES && errno != EPERM;
    ::close(fd);
    return true;
}

}  // namespace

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
            if (file.unreadable) {
                found.push_back({std::move(file), {}});
                continue;
            }
            auto look = pool->submit([path = file.path] { return IsPictureFile(path) || !readable(path); });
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
