// Loading and saving: reading whole files, trying the decoders, writing files
// so that a failed save never leaves a truncated or destroyed file behind.
#include "engine/kit/Picture.h"
#include "engine/kit/codecs/Codec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelvar::kit {

namespace {

// No picture file the kit can decode within its memory cap comes near this;
// anything larger is refused before it is read.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 30;

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    // Without O_NONBLOCK, opening a named pipe put where a picture was waits
    // for a writer that may never come; it changes nothing for regular files.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::string("Can't open file: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "Not a regular file";
        return false;
    }
    if (std::uint64_t(st.st_size) > kMaxFileBytes) {
        ::close(fd);
        error = "File too large";
        return false;
    }
    bytes.resize(std::size_t(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the file shrank under us: decode what is there
        done += std::size_t(n);
    }
    bytes.resize(done);
    ::close(fd);
    return true;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool Picture::load(const std::string& path, Format format) {
    destroy();
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!readWholeFile(path, bytes, error)) {
        m_lastError = error;
        return false;
    }
    return loadFromMemory(bytes.data(), bytes.size(), format);
}

bool Picture::loadFromMemory(const std::uint8_t* data, std::size_t size, Format format) {
    destroy();
    // A picture loaded anew carries the file's own resolution, never the last one's.
    m_xDpi = m_yDpi = 0;
    if (data == nullptr || size == 0) {
        m_lastError = "Unable to load resource!";
        return false;
    }
    const ByteSpan in{data, size};
    std::string error;
    if (format != Format::Unknown) {
        const CodecEntry* codec = findCodec(format);
        if (!codec || !codec->decode) {
            m_lastError = "Decode: format not supported";
            return false;
        }
        if (codec->decode(in, *this, error) && isValid()) return true;
        destroy();
        m_lastError = error.empty() ? "Decode: Unknown or wrong format" : error;
        return false;
    }
    for (const CodecEntry& codec : codecTable()) {
        if (!codec.decode) continue;
        error.clear();
        if (codec.decode(in, *this, error) && isValid()) return true;
        destroy();
    }
    m_lastError = "Decode: Unknown or wrong format";
    return false;
}

bool encodeView(const PictureView& view, Format format, std::vector<std::uint8_t>& out, std::string& error) {
    const CodecEntry* codec = findCodec(format);
    if (!codec || !codec->encode) {
        error = "Encode: format not supported";
        return false;
    }
    if (view.width == 0 || view.height == 0 || view.pixels == nullptr) {
        error = "Encode: empty picture";
        return false;
    }
    if (view.bpp != 24) {
        error = "Encode: picture must be 24 bits";
        return false;
    }
    out.clear();
    return codec->encode(view, out, error);
}

bool Picture::encode(std::vector<std::uint8_t>& out, Format format) const {
    if (!isValid()) {
        m_lastError = "Encode: empty picture";
        return false;
    }
    std::string error;
    bool ok;
    if (m_bpp == 24) {
        ok = encodeView(view(), format, out, error);
    } else {
        Picture wide(*this);
        if (!wide.increaseBpp(24)) {
            m_lastError = wide.lastError();
            return false;
        }
        ok = encodeView(wide.view(), format, out, error);
    }
    if (!ok) m_lastError = error;
    return ok;
}

bool Picture::save(const std::string& path, Format format) const {
    std::vector<std::uint8_t> bytes;
    if (!encode(bytes, format)) return false;
    std::string error;
    if (!writeFileAtomically(path, bytes, error)) {
        m_lastError = error;
        return false;
    }
    return true;
}

bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
    std::string temp = folderOf(path) + "/.qelvar-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = std::string("Can't create file: ") + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; give it the mode an ordinary new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += std::size_t(n);
    }
    if (!ok) error = std::string("Can't write file: ") + std::strerror(errno);
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = std::string("Can't write file: ") + std::strerror(errno);
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = std::string("Can't create file: ") + std::strerror(errno);
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace qelvar::kit
