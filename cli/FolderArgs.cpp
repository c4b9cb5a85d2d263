#include "cli/FolderArgs.h"

#include "engine/run/CutWorker.h"
#include "engine/plan/FolderTree.h"
#include "engine/source/ChapterArchive.h"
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

// A chapter archive: a regular file named as one.
bool isChapter(const std::string& path) {
    std::error_code error;
    return IsArchiveName(path) && std::filesystem::is_regular_file(path, error);
}

// The name of the folder a path names, "." and a trailing slash resolved.
std::string folderName(const std::string& folder) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::weakly_canonical(folder, error);
    if (error) full = std::filesystem::path(folder).lexically_normal();
    if (!full.has_filename()) full = full.parent_path();
    return full.filename().string();
}

}  // namespace

ListedPictures ListPictures(const std::vector<std::string>& arguments, bool recursive, unsigned threads,
                            bool archiveOut) {
    struct Found {
        TreeFile file;
        std::future<bool> picture;  // not set: given by name, taken as it is
        bool chapter = false;
    };
    std::vector<Found> found;
    std::unique_ptr<TaskPool> pool;
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (!recursive || !std::filesystem::is_directory(argument, error)) {
            found.push_back({{argument, {}}, {}, isChapter(argument)});
            continue;
        }
        if (!pool) pool = std::make_unique<TaskPool>(RunThreads(threads));
        const std::string top = archiveOut ? folderName(argument) : std::string();
        for (TreeFile& file : FilesUnder(argument)) {
            if (file.folder.empty()) file.folder = top;
            if (file.unreadable || isChapter(file.path)) {
                const bool chapter = !file.unreadable;
                found.push_back({std::move(file), {}, chapter});
                continue;
            }
            auto look = pool->submit([path = file.path] { return IsPictureFile(path) || !readable(path); });
            found.push_back({std::move(file), std::move(look)});
        }
    }
    ListedPictures listed;
    for (Found& f : found) {
        if (f.chapter) {
            AddChapterRows(f.file.path, f.file.folder, listed.paths, listed.folders, listed.notes);
            continue;
        }
        if (f.picture.valid() && !f.picture.get()) continue;
        listed.paths.push_back(std::move(f.file.path));
        listed.folders.push_back(std::move(f.file.folder));
    }
    return listed;
}

}  // namespace qelvar::cli
