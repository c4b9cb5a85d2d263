// Pictures inside archives (zip, rar, 7z, tar and their comic names), read
// entry by entry and never extracted to disk. An entry is named by a path
// of its own: the archive's path, a slash, and the entry's name as stored
// ("/books/ch1.cbz/pages/001.png"). No path of the file system can have a
// regular file before a slash, so such a path is never a file's, and every
// reader of pictures opens it as it opens a file (InputFile).
//
// Archives come from outside: every entry's data is checked as it is read,
// against the size its header declares and against inflating without end.
#pragma once

#include "engine/kit/Error.h"
#include "engine/kit/rows/ByteInput.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct archive;

namespace qelvar::kit {

struct ArchiveEntryPath {
    std::string archive;  // the archive file
    std::string entry;    // the entry's name inside, as stored
};
// The archive and entry a path names; nothing for the path of a file, of a
// folder, or of nothing at all.
std::optional<ArchiveEntryPath> splitArchiveEntryPath(const std::string& path);
std::string archiveEntryPath(const std::string& archive, const std::string& entry);

// An entry whose data inflates past both of these is taken for a bomb: more
// than this many times the archive's whole size, and over a gibibyte.
inline constexpr std::uint64_t kArchiveBombRatio = 100;
inline constexpr std::uint64_t kArchiveBombBytes = std::uint64_t(1) << 30;

struct ArchiveEntryHeader {
    std::string name;
    std::optional<std::uint64_t> size;  // as declared, when the header says
    bool regularFile = false;
};

// One pass through an archive: its entries' headers in stored order, and the
// data of the entry last reached. Every failure names its reason in words
// ("the archive is encrypted", "damaged archive: ...").
class ArchiveReader {
public:
    ArchiveReader() = default;
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;
    ~ArchiveReader();

    bool open(const std::string& path, Error& error);
    // The next entry's header: true with one, false at the end (error unset)
    // or on a failure (error set).
    bool next(ArchiveEntryHeader& header, Error& error);
    // Up to n bytes of the entry's data, checked; 0 at its end, -1 on a failure.
    std::ptrdiff_t read(std::uint8_t* dst, std::size_t n, Error& error);
    // Reads the rest of the entry's data, checking it and keeping none.
    bool skipData(Error& error);

private:
    bool failed(Error& error, const std::string& what = "damaged archive");

    ::archive* m_archive = nullptr;
    std::uint64_t m_archiveSize = 0;
    std::optional<std::uint64_t> m_declared;
    std::uint64_t m_produced = 0;
    std::string m_entry;
};

// One entry's data as decoders read it, at any offset: read forward from
// the archive, a block at a time; a read before the block held starts the
// pass anew (an entry too large to hold is decoded as streamed pictures are,
// mostly in order). A failure reads as the data's end; lastError() says why.
class ArchiveEntryInput final : public ByteInput {
public:
    bool open(const ArchiveEntryPath& path, Error& error);
    std::uint64_t size() const override { return m_size; }
    std::size_t read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override;
    const Error& lastError() const { return m_error; }

private:
    bool restart(Error& error);
    bool fillBlock(std::uint64_t block);

    ArchiveEntryPath m_path;
    std::unique_ptr<ArchiveReader> m_reader;
    std::uint64_t m_size = 0;
    std::uint64_t m_position = 0;  // of the reader in the entry's data
    std::vector<std::uint8_t> m_block;
    std::uint64_t m_blockIndex = UINT64_MAX;
    Error m_error;
};

}  // namespace qelvar::kit
