// GIF, written here (the reader is GifReader.cpp). giflib's writer clears a
// 32 KB table for every image, and the tiled files below hold one image per
// 255 pixels, so the few parts of LZW a writer needs are our own.
#include "engine/kit/codecs/Codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace qelvar::kit {

namespace {

constexpr std::uint32_t kTileWidth = 17;
constexpr std::uint32_t kTileHeight = 15;
// Each tile's pixels take indices 1..255 of its own table; 0 is left free
// (and marks transparent pixels), so every tile fits without loss.
static_assert(kTileWidth * kTileHeight <= 255);

// Small open-addressing maps keyed by 32-bit values, emptied in O(1) by
// moving to a new generation.
template <unsigned kSlots>
class GenerationMap {
public:
    void clear() {
        if (++m_generation == 0) {
            m_stamp.fill(0);
            m_generation = 1;
        }
    }
    // The value stored for key, or inserts value and returns -1.
    int findOrInsert(std::uint32_t key, std::uint16_t value) {
        unsigned h = (key * 2654435761u) >> (32 - kBits);
        while (m_stamp[h] == m_generation) {
            if (m_key[h] == key) return m_value[h];
            h = (h + 1) & (kSlots - 1);
        }
        m_stamp[h] = m_generation;
        m_key[h] = key;
        m_value[h] = value;
        return -1;
    }

private:
    static constexpr unsigned kBits = std::bit_width(kSlots) - 1;
    static_assert((1u << kBits) == kSlots);
    std::array<std::uint32_t, kSlots> m_stamp{};
    std::array<std::uint32_t, kSlots> m_key{};
    std::array<std::uint16_t, kSlots> m_value{};
    std::uint32_t m_generation = 1;
};

// Packs codes least significant bit first into data sub-blocks of up to 255 bytes.
class BlockWriter {
public:
    explicit BlockWriter(std::vector<std::uint8_t>& out) : m_out(out) {}
    void put(unsigned code, unsigned width) {
        m_bits |= std::uint32_t(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            byte(std::uint8_t(m_bits));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    void finish() {
        if (m_count > 0) byte(std::uint8_t(m_bits));
        m_out.push_back(0);
    }

private:
    void byte(std::uint8_t b) {
        if (m_inBlock == 0) {
            m_lengthAt = m_out.size();
            m_out.push_back(0);
        }
        m_out.push_back(b);
        m_out[m_lengthAt] = std::uint8_t(++m_inBlock);
        if (m_inBlock == 255) m_inBlock = 0;
    }

    std::vector<std::uint8_t>& m_out;
    std::uint32_t m_bits = 0;
    unsigned m_count = 0;
    unsigned m_inBlock = 0;
    std::size_t m_lengthAt = 0;
};

class LzwEncoder {
public:
    // Writes the minimum code size, the LZW data blocks and their terminator.
    void encode(const std::uint8_t* pixels, std::size_t count, unsigned codeSize, std::vector<std::uint8_t>& out) {
        out.push_back(std::uint8_t(codeSize));
        BlockWriter writer(out);
        const unsigned clear = 1u << codeSize, end = clear + 1;
        unsigned next = 0, width = 0;
        const auto reset = [&] {
            next = end + 1;
            width = codeSize + 1;
            m_strings.clear();
        };
        reset();
        writer.put(clear, width);
        if (count > 0) {
            unsigned prefix = pixels[0];
            for (std::size_t i = 1; i < count; ++i) {
                const unsigned pixel = pixels[i];
                const int known = m_strings.findOrInsert((prefix << 8) | pixel, std::uint16_t(next));
                if (known >= 0) {
                    prefix = unsigned(known);
                    continue;
                }
                writer.put(prefix, width);
                if (next < 4096) {
                    // findOrInsert has just stored prefix+pixel as code next.
                    ++next;
                    // The decoder widens its codes one code later than the
                    // table grows, because it defines each string one code late.
                    if (next > (1u << width) && width < 12) ++width;
                } else {
                    writer.put(clear, width);
                    reset();
                }
                prefix = pixel;
            }
            writer.put(prefix, width);
        }
        writer.put(end, width);
        writer.finish();
    }

private:
    GenerationMap<8192> m_strings;
};

void putWord(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

class TileWriter {
public:
    explicit TileWriter(std::vector<std::uint8_t>& out) : m_out(out) {}

    void write(const PictureView& view, std::uint32_t left, std::uint32_t top, std::uint32_t w, std::uint32_t h) {
        std::array<std::uint8_t, 256 * 3> table{};
        std::array<std::uint8_t, kTileWidth * kTileHeight> indices{};
        unsigned colours = 0;
        bool transparent = false;
        m_colours.clear();
        std::size_t n = 0;
        for (std::uint32_t y = top; y < top + h; ++y) {
            const std::uint8_t* rgb = view.row(y) + std::size_t(left) * 3;
            const std::uint8_t* alpha = view.alphaRow(y);
            for (std::uint32_t x = 0; x < w; ++x, rgb += 3) {
                // GIF transparency is all or nothing; half-transparent and
                // more counts as gone.
                if (alpha && alpha[left + x] < 128) {
                    indices[n++] = 0;
                    transparent = true;
                    continue;
                }
                const std::uint32_t key = std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2];
                const int known = m_colours.findOrInsert(key, std::uint16_t(colours + 1));
                if (known >= 0) {
                    indices[n++] = std::uint8_t(known);
                    continue;
                }
                ++colours;
                std::memcpy(&table[colours * 3], rgb, 3);
                indices[n++] = std::uint8_t(colours);
            }
        }
        // Graphic control: leave in place, no delay, index 0 transparent when used.
        const std::uint8_t control[] = {0x21, 0xF9, 0x04, std::uint8_t(1 << 2 | (transparent ? 1 : 0)), 0, 0, 0, 0};
        m_out.insert(m_out.end(), std::begin(control), std::end(control));
        m_out.push_back(0x2C);
        putWord(m_out, left);
        putWord(m_out, top);
        putWord(m_out, w);
        putWord(m_out, h);
        m_out.push_back(0x87);  // local table of 2^(7+1) = 256 entries, not interlaced
        m_out.insert(m_out.end(), table.begin(), table.end());
        m_lzw.encode(indices.data(), n, 8, m_out);
    }

private:
    std::vector<std::uint8_t>& m_out;
    GenerationMap<512> m_colours;
    LzwEncoder m_lzw;
};

}  // namespace

bool encodeGif(const PictureView& in, std::vector<std::uint8_t>& out, Error& error) {
    if (in.width > 0xFFFF || in.height > 0xFFFF) {
        return error.set(ErrorCode::Unsupported, "GIF: picture larger than 65535 pixels");
    }
    // Roughly what the tiles take: table, headers and codes per 255 pixels.
    const std::size_t tileCount =
        std::size_t((in.width + kTileWidth - 1) / kTileWidth) * ((in.height + kTileHeight - 1) / kTileHeight);
    out.reserve(out.size() + 32 + tileCount * 1100);
    const std::uint8_t header[] = {'G', 'I', 'F', '8', '9', 'a'};
    out.insert(out.end(), std::begin(header), std::end(header));
    putWord(out, in.width);
    putWord(out, in.height);
    out.push_back(0x70);  // no global table, 8 bits of colour resolution
    out.push_back(0);     // background index
    out.push_back(0);     // no aspect ratio
    auto tiles = std::make_unique<TileWriter>(out);
    for (std::uint32_t top = 0; top < in.height; top += kTileHeight)
        for (std::uint32_t left = 0; left < in.width; left += kTileWidth)
            tiles->write(in, left, top, std::min(kTileWidth, in.width - left), std::min(kTileHeight, in.height - top));
    out.push_back(0x3B);
    return true;
}

}  // namespace qelvar::kit
