// Reading a file through a window of it: ByteReader's calls for decoders
// that read in blocks, so that a file of gigabytes costs a window, not its
// size. A read past the data's end (or past what a file that shrank under the
// read still holds) gives zero and marks the reader as failed, as ByteReader
// does. Reads mostly go forward; a decoder that gives the rows of a file
// stored bottom-up from the top seeks backwards, row by row, and the window
// then ends where the read does, so that the rows before it come from it too.
#pragma once

#include "engine/kit/rows/ByteInput.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qelvar::kit {

class InputReader {
public:
    explicit InputReader(ByteInput& in, std::uint64_t start = 0)
        : m_in(in), m_size(in.size()), m_pos(std::min(start, m_size)), m_base(m_pos) {}

    std::uint64_t size() const { return m_size; }
    std::uint64_t pos() const { return m_pos; }
    std::uint64_t remaining() const { return m_size - m_pos; }
    bool atEnd() const { return m_pos >= m_size; }
    bool ok() const { return m_ok; }
    bool has(std::uint64_t n) const { return n <= remaining(); }

    // Offsets are the file's, as pos() gives them.
    bool seek(std::uint64_t offset) {
        if (offset > m_size) return fail();
        m_pos = offset;
        return true;
    }
    bool skip(std::uint64_t n) {
        if (!has(n)) return fail();
        m_pos += n;
        return true;
    }
    // The next n bytes, valid until the next call, or null (and failed) when
    // fewer remain.
    const std::uint8_t* take(std::uint64_t n) {
        if (!has(n) || !inWindow(n)) {
            fail();
            return nullptr;
        }
        const std::uint8_t* p = m_window.data() + (m_pos - m_base);
        m_pos += n;
        return p;
    }
    // The next byte without consuming it, or -1 at the end.
    int peek() { return has(1) && inWindow(1) ? m_window[std::size_t(m_pos - m_base)] : -1; }
    std::uint8_t u8() {
        const std::uint8_t* p = take(1);
        return p ? *p : 0;
    }
    std::uint16_t u16be() {
        const std::uint8_t* p = take(2);
        return p ? std::uint16_t(p[0] << 8 | p[1]) : 0;
    }
    std::uint16_t u16le() {
        const std::uint8_t* p = take(2);
        return p ? std::uint16_t(p[1] << 8 | p[0]) : 0;
    }
    std::uint32_t u32be() {
        const std::uint8_t* p = take(4);
        return p ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3] : 0;
    }

private:
    static constexpr std::size_t kBlock = std::size_t(1) << 20;

    // Whether [m_pos, m_pos + n) is in the window, reading when it is not:
    // from m_pos on, or, when the reads go backwards, up to where the last
    // window began, so that each stretch of the file is read once either way.
    bool inWindow(std::uint64_t n) {
        const std::uint64_t end = m_pos + n;
        if (m_pos >= m_base && end <= m_base + m_filled) return true;
        std::uint64_t base = m_pos, windowEnd = std::max(end, std::min(m_size, m_pos + kBlock));
        if (m_filled > 0 && m_pos < m_base) {
            windowEnd = std::max(end, std::min(m_base, m_pos + kBlock));
            base = std::min(m_pos, windowEnd - std::min<std::uint64_t>(windowEnd, kBlock));
        }
        const std::size_t want = std::size_t(windowEnd - base);
        if (m_window.size() < want) m_window.resize(want);
        m_base = base;
        m_filled = m_in.read(m_base, m_window.data(), want);
        return end <= m_base + m_filled;
    }
    bool fail() {
        m_ok = false;
        return false;
    }

    ByteInput& m_in;
    const std::uint64_t m_size;
    std::uint64_t m_pos;
    std::uint64_t m_base;      // the file offset of the window's first byte
    std::size_t m_filled = 0;  // bytes of the window that hold the file's
    std::vector<std::uint8_t> m_window;
    bool m_ok = true;
};

}  // namespace qelvar::kit
