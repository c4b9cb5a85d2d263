#include "engine/kit/Files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelvar::kit {

namespace {

// No picture file the kit can decode within its memory cap comes near this;
// anything larger is refused before it is read.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 30;

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

// The whole file in a buffer of its size, allocated without zeroing it first:
// a file of hundreds of megabytes must fail cleanly when memory is short,
// not abort, and need not be written twice.
std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

bool readWholeFile(const std::string& path, std::unique_ptr<std::uint8_t[]>& bytes, std::size_t& size, Error& error) {
    // Without O_NONBLOCK, opening a named pipe put where a picture was waits
    // for a writer that may never come; it changes nothing for regular files.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return error.set(ErrorCode::CannotRead, std::string("Can't open file: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return error.set(ErrorCode::CannotRead, "Not a regular file");
    }
    if (std::uint64_t(st.st_size) > kMaxFileBytes) {
        ::close(fd);
        return error.set(ErrorCode::OverMemoryCap, "File too large");
    }
    const std::size_t wanted = std::size_t(st.st_size);
    bytes.reset(new (std::nothrow) std::uint8_t[wanted == 0 ? 1 : wanted]);
    if (!bytes) {
        ::close(fd);
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }
    std::size_t done = 0;
    while (done < wanted) {
        const ssize_t n = ::read(fd, bytes.get() + done, wanted - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the file shrank under us: decode what is there
        done += std::size_t(n);
    }
    size = done;
    ::close(fd);
    return true;
}

bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes, Error& error) try {
    std::string temp = folderOf(path) + "/.qelvar-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return error.set(ErrorCode::CannotWrite, std::string("Can't create file: ") + std::strerror(errno));
    // mkstemp makes the file private; give it the mode an ordinary new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    const char* failure = nullptr;  // the step that failed; errno says why
    int failureErrno = 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure = "Can't write file: ";
            failureErrno = n < 0 ? errno : EIO;
            break;
        }
        done += std::size_t(n);
    }
    if (::close(fd) != 0 && !failure) {
        failure = "Can't write file: ";
        failureErrno = errno;
    }
    if (!failure && ::rename(temp.c_str(), path.c_str()) != 0) {
        failure = "Can't create file: ";
        failureErrno = errno;
    }
    if (!failure) return true;
    ::unlink(temp.c_str());
    // Composed only now: the text may need memory, and the temporary file is
    // gone whatever happens to it.
    return error.set(ErrorCode::CannotWrite, std::string(failure) + std::strerror(failureErrno));
} catch (const std::bad_alloc&) {
    return error.set(ErrorCode::OutOfMemory, "Out of memory");
}

}  // namespace qelvar::kit
