// Building little test files byte by byte, and checking decoded pixels
// against the colours a test expects.
#pragma once

#include "TestUtils.h"
#include "engine/kit/Io.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace qelvar::test {

class Bytes {
public:
    Bytes& u8(unsigned v) {
        m_bytes.push_back(std::uint8_t(v));
        return *this;
    }
    Bytes& u16le(unsigned v) { return u8(v).u8(v >> 8); }
    Bytes& u16be(unsigned v) { return u8(v >> 8).u8(v); }
    Bytes& u32le(std::uint32_t v) { return u16le(v & 0xFFFF).u16le(v >> 16); }
    Bytes& u32be(std::uint32_t v) { return u16be(v >> 16).u16be(v & 0xFFFF); }
    Bytes& text(std::string_view s) {
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& fill(std::size_t n, std::uint8_t v) {
        m_bytes.insert(m_bytes.end(), n, v);
        return *this;
    }
    Bytes& append(const std::vector<std::uint8_t>& more) {
        m_bytes.insert(m_bytes.end(), more.begin(), more.end());
        return *this;
    }
    Bytes& append(const Bytes& more) { return append(more.m_bytes); }
    // Overwrites a 32-bit little-endian field already written.
    Bytes& patch32le(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) m_bytes.at(at + i) = std::uint8_t(v >> (8 * i));
        return *this;
    }

    std::size_t size() const { return m_bytes.size(); }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    std::vector<std::uint8_t>& bytes() { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// The 40-byte bitmap info header of BMP files and ICO entries.
inline Bytes dibInfoHeader(std::int32_t width, std::int32_t height, unsigned bpp, unsigned compression = 0,
                           std::uint32_t coloursUsed = 0, std::int32_t pixelsPerMetre = 2835) {
    Bytes b;
    b.u32le(40).u32le(std::uint32_t(width)).u32le(std::uint32_t(height)).u16le(1).u16le(bpp).u32le(compression);
    b.u32le(0).u32le(std::uint32_t(pixelsPerMetre)).u32le(std::uint32_t(pixelsPerMetre)).u32le(coloursUsed).u32le(0);
    return b;
}

// Palette entries as bitmaps store them: B, G, R, 0.
inline Bytes dibPalette(const std::vector<kit::Rgba>& colours) {
    Bytes b;
    for (const kit::Rgba& c : colours) b.u8(c.b).u8(c.g).u8(c.r).u8(0);
    return b;
}

inline bool load(const std::vector<std::uint8_t>& bytes, kit::Format format, kit::Picture& p) {
    return loadFromMemory(p, bytes.data(), bytes.size(), format);
}
inline bool load(const Bytes& b, kit::Format format, kit::Picture& p) { return load(b.bytes(), format, p); }

// The picture's pixels, row by row from the top, against the expected
// colours (alpha included).
inline ::testing::AssertionResult hasPixels(const kit::Picture& p, std::uint32_t w, std::uint32_t h,
                                            const std::vector<kit::Rgba>& expected) {
    if (p.width() != w || p.height() != h)
        return ::testing::AssertionFailure()
               << "expected " << w << "x" << h << ", got " << p.width() << "x" << p.height();
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const kit::Rgba a = expected.at(std::size_t(y) * w + x), b = p.pixel(x, y);
            if (!(a == b))
                return ::testing::AssertionFailure()
                       << "at (" << x << "," << y << ") expected " << int(a.r) << "," << int(a.g) << "," << int(a.b)
                       << "," << int(a.a) << ", got " << int(b.r) << "," << int(b.g) << "," << int(b.b) << ","
                       << int(b.a);
        }
    return ::testing::AssertionSuccess();
}

}  // namespace qelvar::test
