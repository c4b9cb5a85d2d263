#include "engine/kit/codecs/PngChunks.h"

#include <algorithm>
#include <memory>
#include <cstring>
#include <new>

#include <libdeflate.h>
#include <zlib.h>

namespace qelvar::kit::png {

namespace {

bool isLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    const std::uint8_t bytes[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    out.insert(out.end(), bytes, bytes + 4);
}

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

ChunkReader::Status ChunkReader::next(Chunk& chunk) {
    if (m_size - m_pos < 8) {
        m_why = "PNG: unexpected end of data";
        return Status::Truncated;
    }
    const std::uint8_t* head = m_data + m_pos;
    const std::uint32_t length = be32(head);
    if (length > 0x7fffffffu) {
        m_why = "PNG unsigned integer out of range";
        return Status::Corrupt;
    }
    for (int i = 4; i < 8; ++i)
        if (!isLetter(head[i])) {
            m_why = "invalid chunk type";
            return Status::Corrupt;
        }
    chunk.type = be32(head + 4);
    chunk.length = length;
    if (m_size - m_pos - 8 < std::size_t(length) + 4) {
        m_why = "PNG: unexpected end of data";
        return Status::Truncated;
    }
    chunk.data = head + 8;
    const std::uint32_t crc = std::uint32_t(libdeflate_crc32(0, head + 4, std::size_t(length) + 4));
    chunk.crcOk = crc == be32(head + 8 + length);
    m_pos += std::size_t(length) + 12;
    return Status::Ok;
}

void appendChunk(std::vector<std::uint8_t>& out, std::uint32_t type, const std::uint8_t* data, std::size_t length) {
    put32(out, std::uint32_t(length));
    const std::size_t start = out.size();
    put32(out, type);
    if (length) out.insert(out.end(), data, data + length);
    put32(out, std::uint32_t(libdeflate_crc32(0, out.data() + start, length + 4)));
}

struct RowInflater::Stream {
    z_stream z{};
};

RowInflater::RowInflater(ByteInput& in, const std::vector<DataPart>& parts)
    : m_in(in), m_parts(parts), m_stream(std::make_unique<Stream>()) {
    if (inflateInit(&m_stream->z) != Z_OK) throw std::bad_alloc();
    std::uint8_t first = 0;
    m_damaged = !parts.empty() && parts[0].size && in.read(parts[0].offset, &first, 1) == 1 && (first >> 4) > 7;
}

RowInflater::~RowInflater() { inflateEnd(&m_stream->z); }

bool RowInflater::feed() {
    z_stream& z = m_stream->z;
    while (m_part < m_parts.size() && m_partUsed == m_parts[m_part].size) ++m_part, m_partUsed = 0;
    if (m_part == m_parts.size()) return false;
    const std::size_t n = std::min<std::size_t>(m_parts[m_part].size - m_partUsed, sizeof m_buffer);
    const std::size_t got = m_in.read(m_parts[m_part].offset + m_partUsed, m_buffer, n);
    // A file cut short under the read ends the data here.
    if (got < n)
        m_part = m_parts.size() - 1, m_partUsed = m_parts[m_part].size;
    else
        m_partUsed += n;
    if (got == 0) return false;
    z.next_in = m_buffer;
    z.avail_in = uInt(got);
    return true;
}

RowInflater::Status RowInflater::fill(std::uint8_t* out, std::size_t room, std::size_t& got) {
    got = 0;
    if (m_damaged) return Status::Damaged;
    z_stream& z = m_stream->z;
    z.next_out = out;
    z.avail_out = uInt(room);
    int ret = Z_OK;
    for (;;) {
        if (z.avail_in == 0 && !feed()) {
            ret = Z_BUF_ERROR;
            break;
        }
        ret = inflate(&z, Z_NO_FLUSH);
        if (ret != Z_OK || z.avail_out == 0) break;
    }
    got = room - z.avail_out;
    if (ret == Z_OK) return Status::Ok;
    return ret == Z_STREAM_END || ret == Z_BUF_ERROR ? Status::Short : Status::Damaged;
}

bool RowInflater::endsWhole() {
    // Past the rows: on until the stream ends, fails or a round gives nothing.
    z_stream& z = m_stream->z;
    std::uint8_t more[1024];
    for (;;) {
        if (z.avail_in == 0 && !feed()) return false;
        z.next_out = more;
        z.avail_out = sizeof more;
        if (inflate(&z, Z_NO_FLUSH) != Z_OK || z.avail_out == sizeof more) return true;
    }
}

namespace {

// The rare stream that libdeflate refuses, or whose header asks for a window
// smaller than its distances reach: whether it holds the rows is decided as
// libpng's reader has always decided it, with zlib fed as libpng feeds it (at
// most 8 KiB of a chunk at a time, one row of output at a time). That reader
// never looks past the rows for damage, checksum included, unless it is in
// what it has been given; it then inflates the rest, content with any
// further output or damage, but not with the data running out first.
std::int64_t inflateLikeLibpng(ByteInput& in, const std::vector<DataPart>& parts, const std::vector<std::size_t>& rows,
                               std::uint8_t* dst) {
    RowInflater inflater(in, parts);
    std::int64_t result = 0;
    RowInflater::Status status = RowInflater::Status::Ok;
    std::size_t row = 0;
    for (; status == RowInflater::Status::Ok && row < rows.size(); ++row) {
        std::size_t got = 0;
        status = inflater.fill(dst + result, rows[row], got);
        result += std::int64_t(got);
    }
    if (row == rows.size() && status == RowInflater::Status::Ok) return inflater.endsWhole() ? result : 0;
    return status == RowInflater::Status::Damaged ? -1 : result;
}

}  // namespace

std::int64_t inflateZlib(ByteInput& in, const std::vector<DataPart>& parts, const std::vector<std::size_t>& rows,
                         std::uint8_t* dst) {
    std::size_t capacity = 0, size = 0;
    for (const std::size_t n : rows) capacity += n;
    for (const DataPart& p : parts) size += p.size;
    // One piece of input for libdeflate; a file cut short gives less.
    std::unique_ptr<std::uint8_t[]> joined(new std::uint8_t[std::max<std::size_t>(size, 1)]);
    std::size_t at = 0;
    for (const DataPart& p : parts) {
        const std::size_t got = in.read(p.offset, joined.get() + at, p.size);
        at += got;
        if (got < p.size) break;
    }
    const std::uint8_t* src = joined.get();
    const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(libdeflate_alloc_decompressor());
    if (!d) throw std::bad_alloc();
    std::size_t used = 0, produced = 0;
    if (at >= 2 && libdeflate_zlib_decompress_ex(d.get(), src, at, dst, capacity + kInflateSlack, &used, &produced) ==
                       LIBDEFLATE_SUCCESS) {
        const std::size_t window = std::size_t(1) << ((src[0] >> 4) + 8);
        if (window >= 32768 || produced <= window) return std::int64_t(produced < capacity ? produced : capacity);
    }
    joined.reset();
    return inflateLikeLibpng(in, parts, rows, dst);
}

InputChunks::Status InputChunks::fail(Status status, const char* why) {
    m_why = why;
    return status;
}

InputChunks::Status InputChunks::next(Chunk& chunk, std::uint64_t& dataOffset, bool (*keep)(std::uint32_t type)) {
    constexpr const char* kEnd = "PNG: unexpected end of data";
    const std::uint64_t size = m_in.size();
    std::uint8_t head[8];
    if (size < m_pos || size - m_pos < 8 || m_in.read(m_pos, head, 8) < 8) return fail(Status::Truncated, kEnd);
    const std::uint32_t length = be32(head);
    if (length > 0x7fffffffu) return fail(Status::Corrupt, "PNG unsigned integer out of range");
    for (int i = 4; i < 8; ++i)
        if (!isLetter(head[i])) return fail(Status::Corrupt, "invalid chunk type");
    chunk.type = be32(head + 4);
    chunk.length = length;
    chunk.data = nullptr;
    if (size - m_pos - 8 < std::uint64_t(length) + 4) return fail(Status::Truncated, kEnd);
    dataOffset = m_pos + 8;
    // The CRC covers the type and the data; only kept data stays in memory.
    std::uint32_t crc = std::uint32_t(libdeflate_crc32(0, head + 4, 4));
    if (keep(chunk.type)) {
        m_data.resize(std::max<std::size_t>(length, 1));
        if (m_in.read(dataOffset, m_data.data(), length) < length) return fail(Status::Truncated, kEnd);
        crc = std::uint32_t(libdeflate_crc32(crc, m_data.data(), length));
        chunk.data = m_data.data();
    } else {
        std::uint8_t block[16384];
        for (std::uint32_t done = 0; done < length;) {
            const std::size_t n = std::min<std::size_t>(length - done, sizeof block);
            if (m_in.read(dataOffset + done, block, n) < n) return fail(Status::Truncated, kEnd);
            crc = std::uint32_t(libdeflate_crc32(crc, block, n));
            done += std::uint32_t(n);
        }
    }
    std::uint8_t stored[4];
    if (m_in.read(dataOffset + length, stored, 4) < 4) return fail(Status::Truncated, kEnd);
    chunk.crcOk = crc == be32(stored);
    m_pos += std::uint64_t(length) + 12;
    return Status::Ok;
}

bool inflatePrefix(const std::uint8_t* src, std::size_t size, std::uint8_t* dst, std::size_t count) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
    z.next_in = const_cast<std::uint8_t*>(src);
    z.avail_in = uInt(size);
    z.next_out = dst;
    z.avail_out = uInt(count);
    while (z.avail_out && inflate(&z, Z_NO_FLUSH) == Z_OK) {
    }
    inflateEnd(&z);
    return z.avail_out == 0;
}

bool deflateZlib(const std::uint8_t* src, std::size_t size, int level, std::vector<std::uint8_t>& out) {
    const std::unique_ptr<libdeflate_compressor, FreeCompressor> c(libdeflate_alloc_compressor(level));
    if (!c) return false;
    const std::size_t start = out.size();
    try {
        out.resize(start + libdeflate_zlib_compress_bound(c.get(), size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::size_t written = libdeflate_zlib_compress(c.get(), src, size, out.data() + start, out.size() - start);
    out.resize(start + written);
    return written != 0;
}

bool iccProfileFits(const std::uint8_t* p, std::size_t size, bool color) {
    constexpr std::size_t kHeader = 132;  // 128 bytes of header and the tag count
    if (size < kHeader || be32(p) != size || size % 4 != 0) return false;
    if (std::memcmp(p + 36, "acsp", 4) != 0 || be32(p + 64) >= 0xffff) return false;
    if (std::memcmp(p + 16, color ? "RGB " : "GRAY", 4) != 0) return false;
    if (std::memcmp(p + 12, "abst", 4) == 0 || std::memcmp(p + 12, "link", 4) == 0) return false;
    if (std::memcmp(p + 20, "XYZ ", 4) != 0 && std::memcmp(p + 20, "Lab ", 4) != 0) return false;
    const std::uint32_t tags = be32(p + 128);
    if (tags > (size - kHeader) / 12) return false;
    for (std::uint32_t i = 0; i < tags; ++i) {
        const std::uint8_t* tag = p + kHeader + 12 * std::size_t(i);
        const std::uint64_t start = be32(tag + 4), length = be32(tag + 8);
        if (start + length > size) return false;
    }
    return true;
}

}  // namespace qelvar::kit::png
