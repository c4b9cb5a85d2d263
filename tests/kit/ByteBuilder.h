// Building little test files byte by byte, and checking decoded pixels
// against the colours a test expects.
#pragma once

#include "TestUtils.h"
#include "engine/kit/Io.h"

#include <cstdint>
#include <cstring>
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

// A 24-bit picture (32 with its alpha plane) as a TGA file, rows bottom-up
// or top-down, raw or in RLE packets that run on from one row into the next,
// as real files let them.
inline std::vector<std::uint8_t> tgaFile(const kit::Picture& page, bool topDown, bool rle) {
    const std::uint32_t w = page.width(), h = page.height();
    const unsigned bytes = page.hasAlpha() ? 4 : 3;
    std::vector<std::uint8_t> file = {0, 0, std::uint8_t(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const std::uint32_t n : {w, h}) file.insert(file.end(), {std::uint8_t(n), std::uint8_t(n >> 8)});
    file.insert(file.end(), {std::uint8_t(bytes * 8), std::uint8_t((topDown ? 0x20 : 0) | (bytes == 4 ? 8 : 0))});
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t i = 0; i < h; ++i) {
        const std::uint32_t y = topDown ? i : h - 1 - i;
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = page.row(y) + 3 * x;
            pixels.insert(pixels.end(), {p[2], p[1], p[0]});
            if (bytes == 4) pixels.push_back(page.alphaRow(y)[x]);
        }
    }
    if (!rle) {
        file.insert(file.end(), pixels.begin(), pixels.end());
        return file;
    }
    const std::size_t count = pixels.size() / bytes;
    const auto same = [&](std::size_t a, std::size_t b) {
        return std::memcmp(&pixels[a * bytes], &pixels[b * bytes], bytes) == 0;
    };
    for (std::size_t i = 0; i < count;) {
        std::size_t n = 1;
        if (i + 1 < count && same(i, i + 1)) {
            while (n < 128 && i + n < count && same(i, i + n)) ++n;
            file.push_back(std::uint8_t(0x80 | (n - 1)));
            file.insert(file.end(), &pixels[i * bytes], &pixels[i * bytes] + bytes);
        } else {
            while (n < 128 && i + n < count && !(i + n + 1 < count && same(i + n, i + n + 1))) ++n;
            file.push_back(std::uint8_t(n - 1));
            file.insert(file.end(), &pixels[i * bytes], &pixels[(i + n) * bytes]);
        }
        i += n;
    }
    return file;
}

}  // namespace qelvar::test
