/*
 * Reads pictures out of archives through libarchive and presents one entry's data as bytes at any
 * offset. splitArchiveEntryPath tells an archive's path from its entry's name by asking the file
 * system about each leading part. ArchiveReader makes one forward pass: it opens the archive with
 * a fixed set of formats, steps through the headers, and checks each chunk of an entry's data
 * against the declared size and the bomb limit. ArchiveEntryInput finds its entry with a fresh
 * ArchiveReader and keeps one block of it, starting a new pass whenever an offset lies behind the
 * reader's position.
 */
#include "engine/kit/Archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sys/stat.h>

namespace qelvar::kit {

namespace {

// 4 MiB per block: offset 9,000,000 falls in block 2 (which starts at 8,388,608), 611,392 bytes
// in.
constexpr std::size_t kEntryBlockBytes = std::size_t(4) << 20;

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// libarchive's words for an entry it cannot read without a passphrase.
bool saysEncrypted(const char* text) { return text && (std::strstr(text, "ncrypt") || std::strstr(text, "assphrase")); }

}  // namespace

// The search starts at index 1, so a leading slash never tests an empty head. For
// "/books/ch1.cbz/pages/001.png", "/books" is a folder and the walk goes on; "/books/ch1.cbz" is a
// file, giving the entry "pages/001.png".
std::optional<ArchiveEntryPath> splitArchiveEntryPath(const std::string& path) {
    // The first regular file met walking down the path is the archive; a
    // folder lets the walk go on, anything else ends it.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string head = path.substr(0, slash);
        if (isRegularFile(head)) {
            // A file followed only by a trailing slash leaves no entry name.
            if (slash + 1 >= path.size()) return std::nullopt;
            return ArchiveEntryPath{head, path.substr(slash + 1)};
        }
        // A head that is missing, or is neither a file nor a folder, means the path names nothing
        // inside an archive.
        if (!isFolder(head)) return std::nullopt;
    }
    return std::nullopt;
}

std::string archiveEntryPath(const std::string& archive, const std::string& entry) { return archive + "/" + entry; }

ArchiveReader::~ArchiveReader() {
    if (m_archive) archive_read_free(m_archive);
}

// Always answers false with the error set. The encrypted test comes first, so an encrypted archive
// reads as Unsupported, never as Corrupt.
bool ArchiveReader::failed(Error& error, const std::string& what) {
    const char* text = m_archive ? archive_error_string(m_archive) : nullptr;
    if (saysEncrypted(text)) return error.set(ErrorCode::Unsupported, "the archive is encrypted");
    // Not damage: a variant (solid RAR 4, some 7z filters) libarchive does not read.
    const bool unsupported = text && (std::strstr(text, "unavailable") || std::strstr(text, "nsupported"));
    std::string reason = unsupported ? std::string("a kind of archive that cannot be read") : what;
    if (text && *text) reason += std::string(": ") + text;
    while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back()))) reason.pop_back();
    return error.set(unsupported ? ErrorCode::Unsupported : ErrorCode::Corrupt, reason);
}

bool ArchiveReader::open(const std::string& path, Error& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return error.set(ErrorCode::CannotRead, "Can't open file: " + path);
    // Kept as the base of the bomb ratio tests in next and read.
    m_archiveSize = std::uint64_t(st.st_size);
    m_archive = archive_read_new();
    if (!m_archive) return error.set(ErrorCode::OutOfMemory, "Out of memory");
    // Only the formats a chapter comes in, and no filters but what tar takes:
    // the fewer parsers meet outside data, the fewer can go wrong.
    archive_read_support_format_zip(m_archive);
    archive_read_support_format_rar(m_archive);
    archive_read_support_format_rar5(m_archive);
    archive_read_support_format_7zip(m_archive);
    archive_read_support_format_tar(m_archive);
    archive_read_support_filter_gzip(m_archive);
    archive_read_support_filter_bzip2(m_archive);
    archive_read_support_filter_xz(m_archive);
    if (archive_read_open_filename(m_archive, path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return failed(error, "not an archive that can be read");
    return true;
}

bool ArchiveReader::next(ArchiveEntryHeader& header, Error& error) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(m_archive, &entry);
    if (status == ARCHIVE_EOF) return false;
    // Only ARCHIVE_FAILED and ARCHIVE_FATAL stop the pass; a warning still yields the header.
    // Returning with the error set tells this case apart from the clean end above.
    if (status < ARCHIVE_WARN) return failed(error);
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name) name = archive_entry_pathname(entry);
    header.name = name ? name : "";
    header.regularFile = archive_entry_filetype(entry) == AE_IFREG;
    // Cleared so that an entry without a size does not inherit the previous entry's.
    header.size.reset();
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0)
        header.size = std::uint64_t(archive_entry_size(entry));
    if (archive_entry_is_encrypted(entry)) return error.set(ErrorCode::Unsupported, "the archive is encrypted");
    // Per-entry counters that read checks against; each new header resets them.
    m_entry = header.name;
    m_declared = header.size;
    m_produced = 0;
    // A size declared past the bomb limit is refused before it is inflated.
    if (m_declared && *m_declared > kArchiveBombBytes && *m_declared / kArchiveBombRatio > m_archiveSize)
        return error.set(ErrorCode::Corrupt, m_entry + " declares " + std::to_string(*m_declared) + " bytes, over " +
                                                 std::to_string(kArchiveBombRatio) +
                                                 " times the archive's size (a zip bomb)");
    return true;
}

std::ptrdiff_t ArchiveReader::read(std::uint8_t* dst, std::size_t n, Error& error) {
    const la_ssize_t got = archive_read_data(m_archive, dst, n);
    // The comma operator records the failure, then yields -1.
    if (got < 0) return failed(error, "damaged archive: " + m_entry), -1;
    m_produced += std::uint64_t(got);
    if (m_declared && m_produced > *m_declared)
        return error.set(ErrorCode::Corrupt, m_entry + " holds more data than its header declares"), -1;
    // A zero read is the entry's end; ending short of the declared size is Truncated.
    if (got == 0 && m_declared && m_produced < *m_declared)
        return error.set(ErrorCode::Truncated, m_entry + " holds less data than its header declares"), -1;
    // The running total is tested on every read, which also covers entries that declare no size.
    if (m_produced > kArchiveBombBytes && m_produced / kArchiveBombRatio > m_archiveSize)
        return error.set(ErrorCode::Corrupt, m_entry + " inflates past " + std::to_string(kArchiveBombRatio) +
                                                 " times the archive's size (a zip bomb)"),
               -1;
    return got;
}

bool ArchiveReader::skipData(Error& error) {
    // Every byte goes through read, so skipping an entry runs the same size and bomb checks.
    std::vector<std::uint8_t> scratch(256 * 1024);
    for (;;) {
        const std::ptrdiff_t got = read(scratch.data(), scratch.size(), error);
        if (got < 0) return false;
        if (got == 0) return true;
    }
}

bool ArchiveEntryInput::open(const ArchiveEntryPath& path, Error& error) {
    m_path = path;
    if (!restart(error)) return false;
    // UINT64_MAX is what restart sets when the header carries no size.
    if (m_size == UINT64_MAX) {
        // No size in the header (a zip streamed when written): counted once.
        std::uint64_t counted = 0;
        std::vector<std::uint8_t> scratch(256 * 1024);
        for (std::ptrdiff_t got; (got = m_reader->read(scratch.data(), scratch.size(), error)) != 0;) {
            if (got < 0) return false;
            counted += std::uint64_t(got);
        }
        m_size = counted;
        if (!restart(error)) return false;
        // Set again because the second restart reads the same sizeless header and puts UINT64_MAX
        // back.
        m_size = counted;
    }
    return true;
}

bool ArchiveEntryInput::restart(Error& error) {
    // Replacing the reader frees the previous pass's archive; the new pass starts at offset 0.
    m_reader = std::make_unique<ArchiveReader>();
    m_position = 0;
    if (!m_reader->open(m_path.archive, error)) return false;
    ArchiveEntryHeader header;
    while (m_reader->next(header, error))
        if (header.regularFile && header.name == m_path.entry) {
            m_size = header.size.value_or(UINT64_MAX);
            return true;
        }
    // next returned false without setting the error, so the whole archive was read without finding
    // the entry.
    if (!error.failed()) error.set(ErrorCode::CannotRead, "no entry " + m_path.entry + " in " + m_path.archive);
    return false;
}

bool ArchiveEntryInput::fillBlock(std::uint64_t block) {
    if (block == m_blockIndex) return true;
    const std::uint64_t start = block * kEntryBlockBytes;
    // The reader only moves forward, so a block behind its position needs a new pass. Reading
    // blocks in order needs none: once block 0 is filled the position is 4,194,304, which is
    // exactly where block 1 starts.
    if (m_position > start && !restart(m_error)) return false;
    // Marked empty first, so a failure partway leaves no block that seems valid.
    m_blockIndex = UINT64_MAX;
    m_block.resize(kEntryBlockBytes);
    // Up to the block's start the data is read and let go; then the block is kept.
    while (m_position < start) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(kEntryBlockBytes, start - m_position));
        // The bytes before the block are read into m_block as scratch and then overwritten.
        const std::ptrdiff_t got = m_reader->read(m_block.data(), want, m_error);
        if (got <= 0) return false;
        m_position += std::uint64_t(got);
    }
    std::size_t filled = 0;
    while (filled < kEntryBlockBytes) {
        const std::ptrdiff_t got = m_reader->read(m_block.data() + filled, kEntryBlockBytes - filled, m_error);
        if (got < 0) return false;
        // The entry ends inside this block, so the last block is shorter than kEntryBlockBytes.
        if (got == 0) break;
        filled += std::size_t(got);
    }
    m_position += filled;
    m_block.resize(filled);
    m_blockIndex = block;
    return true;
}

std::size_t ArchiveEntryInput::read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n && offset + done < m_size) {
        const std::uint64_t at = offset + done;
        if (!fillBlock(at / kEntryBlockBytes)) break;
        const std::size_t inBlock = std::size_t(at % kEntryBlockBytes);
        // The block ended before this offset (the entry was shorter than its size said, or a read
        // failed), so the copy stops short.
        if (inBlock >= m_block.size()) break;
        const std::size_t count = std::min(n - done, m_block.size() - inBlock);
        std::memcpy(dst + done, m_block.data() + inBlock, count);
        done += count;
    }
    // A count below n marks the data's end or a failure; m_error tells which.
    return done;
}

}  // namespace qelvar::kit
