#include "engine/kit/Files.h"
#include "engine/kit/Archive.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelvar::kit {

namespace {

// No picture file the kit can decode within its memory cap comes near this;
// anything larger is refused before it is read.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 30;

constexpr const char* kTempPrefix = ".qelvar-";
constexpr const char* kTempSuffix = ".tmp";
constexpr const char* kTempFolderPrefix = ".qelvar-pieces-";

// The random part mkstemp and mkdtemp put in place of XXXXXX.
bool isRandomPart(std::string_view part) {
    return part.size() == 6 && std::all_of(part.begin(), part.end(),
                                           [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

bool isTempFolderName(const std::string& name) {
    const std::size_t prefix = std::strlen(kTempFolderPrefix);
    return name.size() == prefix + 6 && name.starts_with(kTempFolderPrefix) &&
           isRandomPart(std::string_view(name).substr(prefix));
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

InputFile::~InputFile() {
    if (m_fd >= 0) ::close(m_fd);
}

bool InputFile::open(const std::string& path, Error& error) {
    // Without O_NONBLOCK, opening a named pipe put where a picture was waits
    // for a writer that may never come; it changes nothing for regular files.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0 && errno == ENOTDIR)
        if (const auto inArchive = splitArchiveEntryPath(path)) return openEntry(*inArchive, error);
    if (m_fd < 0) return error.set(ErrorCode::CannotRead, std::string("Can't open file: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) return error.set(ErrorCode::CannotRead, "Not a regular file");
    m_size = std::uint64_t(st.st_size);
    return true;
}

bool InputFile::openEntry(const ArchiveEntryPath& path, Error& error) {
    auto entry = std::make_unique<ArchiveEntryInput>();
    if (!entry->open(path, error)) return false;
    m_size = entry->size();
    m_entry = std::move(entry);
    return true;
}

std::size_t InputFile::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
    if (m_entry) return m_entry->read(offset, into, count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(m_fd, into + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the file shrank under us: what is there is all there is
        done += std::size_t(n);
    }
    return done;
}

// Allocated without zeroing it first: hundreds of megabytes must fail
// cleanly when memory is short, not abort, and need not be written twice.
bool InputFile::readStart(std::uint64_t count, std::unique_ptr<std::uint8_t[]>& bytes, std::size_t& size,
                          Error& error) {
    count = std::min(count, m_size);
    if (count > kMaxFileBytes) return error.set(ErrorCode::OverMemoryCap, "File too large");
    bytes.reset(new (std::nothrow) std::uint8_t[count == 0 ? 1 : std::size_t(count)]);
    if (!bytes) return error.set(ErrorCode::OutOfMemory, "Out of memory");
    size = readAt(0, bytes.get(), std::size_t(count));
    return true;
}

namespace {

// The umask as the process started: read once, before any thread, and never
// set again, as setting it even for a moment would hand its value to every
// file and folder another thread makes meanwhile.
mode_t readUmask() {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return mode_t(mask);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}
// Read as the program loads, while it has no other thread.
[[maybe_unused]] const unsigned kStartUmask = startUmask();

// Six characters of the kind mkstemp uses, for names made here.
std::string randomPart() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string part(6, 'A');
    std::uint8_t bytes[6] = {};
    if (::getentropy(bytes, sizeof bytes) != 0)
        for (auto& b : bytes) b = std::uint8_t(std::rand());
    for (std::size_t i = 0; i < part.size(); ++i) part[i] = kChars[bytes[i] % (sizeof kChars - 1)];
    return part;
}

// True when `path` still names the file open on fd: a clean-up beside us
// may have removed it between its making and our lock.
bool stillNamed(int fd, const std::string& path) {
    struct stat byFd {
    }, byName{};
    return ::fstat(fd, &byFd) == 0 && ::lstat(path.c_str(), &byName) == 0 && byFd.st_dev == byName.st_dev &&
           byFd.st_ino == byName.st_ino;
}

// An unnamed file, locked, then given its name: no one can ever find the
// name unlocked. -1 (errno set) where the file system makes no unnamed files.
int createLockedUnnamed(const std::string& folder, std::string& path) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    ::flock(fd, LOCK_EX | LOCK_NB);  // unnamed, so no one else can hold it
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int tries = 0; tries < 100; ++tries) {
        path = folder + "/" + kTempPrefix + randomPart() + kTempSuffix;
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return fd;
        if (errno != EEXIST) break;
    }
    const int why = errno;
    ::close(fd);
    errno = why;
    return -1;
}

}  // namespace

unsigned startUmask() {
    static const unsigned mask = unsigned(readUmask());
    return mask;
}

int createTempFile(const std::string& folder, std::string& path) {
    const int unnamed = createLockedUnnamed(folder, path);
    if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)) return unnamed;
    // Where there are no unnamed files, the name comes first; a clean-up
    // may take it before the lock does, so the lock is taken again.
    for (int tries = 0; tries < 100; ++tries) {
        path = folder + "/" + kTempPrefix + "XXXXXX" + kTempSuffix;
        const int fd = ::mkostemps(path.data(), int(std::strlen(kTempSuffix)), O_CLOEXEC);
        if (fd < 0) return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, path)) {
            ::fchmod(fd, 0666 & ~startUmask());  // mkstemp makes it private
            return fd;
        }
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

bool isTempFileName(const std::string& name) {
    const std::size_t prefix = std::strlen(kTempPrefix), suffix = std::strlen(kTempSuffix);
    return name.size() == prefix + 6 + suffix && name.starts_with(kTempPrefix) && name.ends_with(kTempSuffix) &&
           isRandomPart(std::string_view(name).substr(prefix, 6));
}

int createTempFolder(const std::string& folder, std::string& path) {
    // A folder has no unnamed form: it is locked after it is made, and made
    // again if a clean-up beside us took it in between.
    for (int tries = 0; tries < 100; ++tries) {
        path = folder + "/" + kTempFolderPrefix + "XXXXXX";
        if (!::mkdtemp(path.data())) return -1;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            const int why = errno;
            ::rmdir(path.c_str());
            errno = why;
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, path)) return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

std::vector<RemovedTemp> removeStaleTempFiles(const std::string& folder) {
    std::vector<RemovedTemp> removed;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return removed;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const bool file = isTempFileName(entry->d_name);
        if (!file && !isTempFolderName(entry->d_name)) continue;
        const std::string path = folder + "/" + entry->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        const bool ofItsKind = ::fstat(fd, &st) == 0 && (file ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode));
        const bool old = now - st.st_mtime > 24 * 60 * 60;
        // Every one is locked before its maker uses it (or checked again
        // after the lock), so one unlocked is one no live run holds.
        std::error_code error;
        // Removed while still locked, so that no writer can take it meanwhile.
        if (ofItsKind && (old || ::flock(fd, LOCK_EX | LOCK_NB) == 0)) {
            if (file ? ::unlink(path.c_str()) == 0 : std::filesystem::remove_all(path, error) > 0 && !error)
                removed.push_back({path, !file});
        }
        ::close(fd);
    }
    ::closedir(dir);
    std::sort(removed.begin(), removed.end(),
              [](const RemovedTemp& a, const RemovedTemp& b) { return a.path < b.path; });
    return removed;
}

namespace {

// Every byte to fd; 0, or the errno of the write that failed.
int writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += std::size_t(n);
    }
    return 0;
}

bool writeFailed(int failureErrno, Error& error) {
    // Composed only now: the text may need memory, and the temporary file is
    // gone whatever happens to it.
    return error.set(ErrorCode::CannotWrite, std::string("Can't write file: ") + std::strerror(failureErrno));
}

}  // namespace

bool writeTemporaryFile(const std::string& beside, const std::vector<std::uint8_t>& bytes, TemporaryFile& aside,
                        Error& error) try {
    std::string temp;
    const int fd = createTempFile(folderOf(beside), temp);
    if (fd < 0) return error.set(ErrorCode::CannotWrite, std::string("Can't create file: ") + std::strerror(errno));
    // Holds the lock from the close that reports write errors until the
    // file is put in place or removed; it shares the file's offset, so more
    // bytes can be written through it at the end.
    const int lockHolder = ::dup(fd);

    int failureErrno = writeAll(fd, bytes);
    if (::close(fd) != 0 && !failureErrno) failureErrno = errno;
    if (!failureErrno) {
        aside.path = std::move(temp);
        aside.lock = lockHolder;
        return true;
    }
    ::unlink(temp.c_str());
    if (lockHolder >= 0) ::close(lockHolder);
    return writeFailed(failureErrno, error);
} catch (const std::bad_alloc&) {
    return error.set(ErrorCode::OutOfMemory, "Out of memory");
}

bool writeTemporaryFileAt(const std::string& beside, const std::vector<std::uint8_t>& bytes, std::uint64_t offset,
                          TemporaryFile& aside, Error& error) {
    if (aside.path.empty() && !writeTemporaryFile(beside, {}, aside, error)) return false;
    const int fd = aside.lock >= 0 ? aside.lock : ::open(aside.path.c_str(), O_WRONLY | O_CLOEXEC);
    int failureErrno = fd < 0 ? errno : 0;
    for (std::size_t done = 0; !failureErrno && done < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            failureErrno = n < 0 ? errno : EIO;
        else
            done += std::size_t(n);
    }
    if (fd >= 0 && fd != aside.lock && ::close(fd) != 0 && !failureErrno) failureErrno = errno;
    if (!failureErrno) return true;
    removeTemporaryFile(aside);
    return writeFailed(failureErrno, error);
}

namespace {

// Puts `from` in place at `to` unless `to` names something already: the
// check and the step are one, so a name taken meanwhile is never replaced.
int renameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    // A file system without that step: a link is refused just the same.
    if (::link(from, to) != 0) return -1;
    ::unlink(from);
    return 0;
}

}  // namespace

bool commitTemporaryFile(TemporaryFile& aside, const std::string& path, Error& error, Replace replace) {
    const int done = replace == Replace::Never ? renameNoReplace(aside.path.c_str(), path.c_str())
                                               : ::rename(aside.path.c_str(), path.c_str());
    if (done == 0) {
        aside.path.clear();
        removeTemporaryFile(aside);
        return true;
    }
    const int why = errno;
    removeTemporaryFile(aside);
    if (why == EEXIST) return error.set(ErrorCode::NameTaken, "");
    return error.set(ErrorCode::CannotWrite, std::string("Can't create file: ") + std::strerror(why));
}

void removeTemporaryFile(TemporaryFile& aside) {
    if (!aside.path.empty()) ::unlink(aside.path.c_str());
    if (aside.lock >= 0) ::close(aside.lock);
    aside = TemporaryFile{};
}

bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes, Error& error,
                         Replace replace) {
    TemporaryFile aside;
    return writeTemporaryFile(path, bytes, aside, error) && commitTemporaryFile(aside, path, error, replace);
}

}  // namespace qelvar::kit
