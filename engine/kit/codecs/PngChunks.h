// The PNG file's skeleton: the signature, chunks with their CRCs, and the
// zlib streams that IDAT and iCCP carry, over libdeflate. Shared by the
// reader and the writer.
#pragma once

#include "engine/kit/rows/ByteInput.h"
#include "engine/kit/codecs/Codec.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qelvar::kit::png {

inline constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A chunk type as its four letters read big-endian.
constexpr std::uint32_t chunkType(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint8_t(name[3]);
}
// A lower-case first letter marks an ancillary chunk, one a reader may skip.
constexpr bool isCritical(std::uint32_t type) { return (type & 0x20000000u) == 0; }

inline std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
inline std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

struct Chunk {
    std::uint32_t type = 0;
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    bool crcOk = true;
};

// Walks the chunks after the signature.
class ChunkReader {
public:
    enum class Status { Ok, Truncated, Corrupt };
    ChunkReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    // The next chunk whole, its CRC checked; on failure why() says what was
    // wrong, and a chunk whose data runs past the end still has its type and length.
    Status next(Chunk& chunk);
    const char* why() const { return m_why; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 8;
    const char* m_why = "";
};

// Where a chunk's data lies in a file.
struct DataPart {
    std::uint64_t offset = 0;
    std::size_t size = 0;
};

// Walks the chunks of a file read in blocks, as ChunkReader walks them in
// memory (the same checks, the same words): a chunk's data is read into
// memory only when the caller keeps it; the others are only checked.
class InputChunks {
public:
    using Status = ChunkReader::Status;
    explicit InputChunks(ByteInput& in) : m_in(in) {}
    // chunk.data is the data of the types `keep` names (null for the others),
    // valid until the next call.
    Status next(Chunk& chunk, std::uint64_t& dataOffset, bool (*keep)(std::uint32_t type));
    const char* why() const { return m_why; }

private:
    Status fail(Status status, const char* why);
    ByteInput& m_in;
    std::uint64_t m_pos = 8;
    std::vector<std::uint8_t> m_data;
    const char* m_why = "";
};

// Appends a chunk with its length and CRC.
void appendChunk(std::vector<std::uint8_t>& out, std::uint32_t type, const std::uint8_t* data, std::size_t length);

// Inflates the zlib stream that parts (the data of one or more chunks)
// hold into dst, which takes the rows' sizes in turn. Answers the bytes
// written, which fall short of the rows' total when the stream does, or -1
// for damaged data. What counts as whole is what libpng's reader has always
// taken (see PngChunks.cpp). dst must have room for kInflateSlack bytes past
// the rows.
inline constexpr std::size_t kInflateSlack = 65536 + 258;
std::int64_t inflateZlib(ByteInput& in, const std::vector<DataPart>& parts, const std::vector<std::size_t>& rows,
                         std::uint8_t* dst);

// The zlib stream of the IDAT chunks inflated a row at a time, for a picture
// whose rows are not all held at once. Fed and judged as libpng's reader
// feeds and judges it, as inflateZlib does for the rare stream libdeflate refuses.
class RowInflater {
public:
    enum class Status { Ok, Short, Damaged };
    RowInflater(ByteInput& in, const std::vector<DataPart>& parts);  // throws std::bad_alloc
    ~RowInflater();
    RowInflater(const RowInflater&) = delete;
    RowInflater& operator=(const RowInflater&) = delete;
    // The next room bytes into out: Ok when all are there, Short when the
    // stream or its data ended first (got says how far it came), Damaged.
    Status fill(std::uint8_t* out, std::size_t room, std::size_t& got);
    // After the last row: false when the data ends before the stream does.
    bool endsWhole();

private:
    struct Stream;
    bool feed();
    ByteInput& m_in;
    const std::vector<DataPart>& m_parts;
    std::unique_ptr<Stream> m_stream;
    std::size_t m_part = 0, m_partUsed = 0;
    bool m_damaged = false;
    std::uint8_t m_buffer[8192];  // as libpng feeds zlib: at most 8 KiB of a chunk at a time
};

// Inflates the first count bytes of a small zlib stream (at most 2 GiB in
// and out), as the readers have always taken a profile: whatever follows
// them, checksum included, is not looked at.
bool inflatePrefix(const std::uint8_t* src, std::size_t size, std::uint8_t* dst, std::size_t count);

// Deflates src as one zlib stream appended to out; false when memory is refused.
bool deflateZlib(const std::uint8_t* src, std::size_t size, int level, std::vector<std::uint8_t>& out);

// True when an ICC profile is one the PNG readers take for an RGB picture
// (color) or a gray one: its header and tag table are sound.
bool iccProfileFits(const std::uint8_t* profile, std::size_t size, bool color);

}  // namespace qelvar::kit::png
