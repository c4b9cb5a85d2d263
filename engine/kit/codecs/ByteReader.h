// Reading a file held in memory without ever stepping past its end.
//
// A read beyond the end gives zero and marks the reader as failed, so a
// decoder can read a whole header field by field and check ok() once. Offsets
// and lengths are taken as 64-bit values and compared by subtraction, so a
// forged size cannot wrap around.
#pragma once

#include "engine/kit/codecs/Codec.h"

#include <cstddef>
#include <cstdint>

namespace qelvar::kit {

// True when [offset, offset + length) lies inside a buffer of size bytes.
inline bool fitsIn(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

class ByteReader {
public:
    explicit ByteReader(ByteSpan in) : m_data(in.data), m_size(in.size) {}

    std::size_t size() const { return m_size; }
    std::size_t pos() const { return m_pos; }
    std::size_t remaining() const { return m_size - m_pos; }
    bool atEnd() const { return m_pos >= m_size; }
    bool ok() const { return m_ok; }
    bool has(std::uint64_t n) const { return n <= remaining(); }

    bool seek(std::uint64_t offset) {
        if (offset > m_size) return fail();
        m_pos = std::size_t(offset);
        return true;
    }
    bool skip(std::uint64_t n) {
        if (!has(n)) return fail();
        m_pos += std::size_t(n);
        return true;
    }
    // The next n bytes, or null (and failed) when fewer remain.
    const std::uint8_t* take(std::uint64_t n) {
        if (!has(n)) {
            fail();
            return nullptr;
        }
        const std::uint8_t* p = m_data + m_pos;
        m_pos += std::size_t(n);
        return p;
    }
    // The next byte without consuming it, or -1 at the end.
    int peek() const { return m_pos < m_size ? m_data[m_pos] : -1; }

    std::uint8_t u8() {
        if (m_pos >= m_size) {
            fail();
            return 0;
        }
        return m_data[m_pos++];
    }
    std::uint16_t u16le() { return std::uint16_t(bytes(2, false)); }
    std::uint16_t u16be() { return std::uint16_t(bytes(2, true)); }
    std::uint32_t u32le() { return std::uint32_t(bytes(4, false)); }
    std::uint32_t u32be() { return std::uint32_t(bytes(4, true)); }
    std::uint64_t u64be() { return bytes(8, true); }
    std::int32_t s32le() { return std::int32_t(u32le()); }

    // The big-endian number at p, for code that walks boxes or chunks by
    // their offsets; the caller has checked that four bytes are there.
    static std::uint32_t u32be(const std::uint8_t* p) {
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    }

private:
    bool fail() {
        m_ok = false;
        return false;
    }
    std::uint64_t bytes(unsigned n, bool bigEndian) {
        const std::uint8_t* p = take(n);
        if (!p) return 0;
        std::uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i) v |= std::uint64_t(p[i]) << (8 * (bigEndian ? n - 1 - i : i));
        return v;
    }

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

}  // namespace qelvar::kit
