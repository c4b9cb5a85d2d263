// GIF, written here (the reader is GifReader.cpp). giflib's writer clears a
// 32 KB table for every image, and the tiled files below hold one image per
// 255 pixels, so the few parts of LZW a writer needs are our own.
//
// A piece of at most 256 colours (255 and a transparent one) is one frame
// with one exact table, as every viewer shows it. A piece of more colours is
// either kept exactly in tiles of 17 x 15 pixels, each with its own table,
// or, when the caller asks, reduced to 256 colours by libimagequant, dithered,
// in one frame.
#include "engine/kit/codecs/Codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <libimagequant.h>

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

void putHeader(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height, unsigned tableBits,
               unsigned background = 0) {
    const std::uint8_t header[] = {'G', 'I', 'F', '8', '9', 'a'};
    out.insert(out.end(), std::begin(header), std::end(header));
    putWord(out, width);
    putWord(out, height);
    // A global table of 2^tableBits entries, or none; 8 bits of colour resolution.
    out.push_back(std::uint8_t(tableBits ? 0xF0 | (tableBits - 1) : 0x70));
    out.push_back(std::uint8_t(background));
    out.push_back(0);  // no aspect ratio
}

// One frame over the whole picture from its indices into a table of up to
// 256 colours (R, G, B each), one of them transparent or none (-1).
void putSingleFrame(const PictureView& in, const std::uint8_t* indices, const std::uint8_t* table, unsigned colours,
                    int transparent, std::vector<std::uint8_t>& out) {
    unsigned bits = 1;
    while ((1u << bits) < colours) ++bits;
    // Readers that paint the background first paint it see-through.
    putHeader(out, in.width, in.height, bits, transparent >= 0 ? unsigned(transparent) : 0);
    const std::size_t tableStart = out.size();
    out.insert(out.end(), table, table + 3 * std::size_t(colours));
    out.resize(tableStart + 3 * (std::size_t(1) << bits), 0);
    if (transparent >= 0) {
        const std::uint8_t control[] = {0x21, 0xF9, 0x04, 1, 0, 0, std::uint8_t(transparent), 0};
        out.insert(out.end(), std::begin(control), std::end(control));
    }
    out.push_back(0x2C);
    putWord(out, 0);
    putWord(out, 0);
    putWord(out, in.width);
    putWord(out, in.height);
    out.push_back(0);  // the global table, not interlaced
    // LZW codes start one bit wider than the indices, and at least 3 bits wide.
    auto lzw = std::make_unique<LzwEncoder>();
    lzw->encode(indices, std::size_t(in.width) * in.height, std::max(2u, bits), out);
    out.push_back(0x3B);
}

// GIF transparency is all or nothing; half-transparent and more counts as gone.
bool transparentAt(const std::uint8_t* alpha, std::uint32_t x) { return alpha && alpha[x] < 128; }

// The piece as one frame with an exact table, when its colours fit one;
// false (and nothing written) when they do not.
bool putExactFrame(const PictureView& in, std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> indices(std::size_t(in.width) * in.height);
    std::array<std::uint8_t, 256 * 3> table{};
    auto known = std::make_unique<GenerationMap<1024>>();
    unsigned colours = 0;
    int transparent = -1;
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < in.height; ++y) {
        const std::uint8_t* rgb = in.row(y);
        const std::uint8_t* alpha = in.alphaRow(y);
        for (std::uint32_t x = 0; x < in.width; ++x, rgb += 3) {
            // Transparent pixels share one index, under a key no colour has.
            const std::uint32_t key = transparentAt(alpha, x)
                                          ? 0x1000000u
                                          : std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2];
            const int index = known->findOrInsert(key, std::uint16_t(colours));
            if (index >= 0) {
                indices[n++] = std::uint8_t(index);
                continue;
            }
            if (colours == 256) return false;
            if (key == 0x1000000u)
                transparent = int(colours);
            else
                std::memcpy(&table[3 * std::size_t(colours)], rgb, 3);
            indices[n++] = std::uint8_t(colours++);
        }
    }
    putSingleFrame(in, indices.data(), table.data(), std::max(colours, 1u), transparent, out);
    return true;
}

struct LiqDeleter {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

// libimagequant reads the piece a row at a time, transparent pixels as one
// fully transparent colour, the rest opaque.
void liqRow(liq_color rowOut[], int row, int width, void* user) {
    const auto& in = *static_cast<const PictureView*>(user);
    const std::uint8_t* rgb = in.row(std::uint32_t(row));
    const std::uint8_t* alpha = in.alphaRow(std::uint32_t(row));
    for (int x = 0; x < width; ++x, rgb += 3)
        rowOut[x] =
            transparentAt(alpha, std::uint32_t(x)) ? liq_color{0, 0, 0, 0} : liq_color{rgb[0], rgb[1], rgb[2], 255};
}

// The piece reduced to at most 256 colours in one frame, dithered.
bool putReducedFrame(const PictureView& in, std::vector<std::uint8_t>& out, Error& error) {
    std::unique_ptr<liq_attr, LiqDeleter> attr(liq_attr_create());
    if (!attr) return error.set(ErrorCode::OutOfMemory, "Out of memory");
    std::unique_ptr<liq_image, LiqDeleter> image(
        liq_image_create_custom(attr.get(), liqRow, const_cast<PictureView*>(&in), int(in.width), int(in.height), 0.0));
    liq_result* raw = nullptr;
    if (!image || liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK || !raw)
        return error.set(ErrorCode::OutOfMemory, "GIF: colours could not be reduced");
    std::unique_ptr<liq_result, LiqDeleter> result(raw);
    liq_set_dithering_level(result.get(), 1.0f);
    std::vector<std::uint8_t> indices(std::size_t(in.width) * in.height);
    if (liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size()) != LIQ_OK)
        return error.set(ErrorCode::OutOfMemory, "GIF: colours could not be reduced");
    const liq_palette& palette = *liq_get_palette(result.get());
    std::array<std::uint8_t, 256 * 3> table{};
    int transparent = -1;
    std::array<std::uint8_t, 256> remap{};
    for (unsigned i = 0; i < palette.count && i < 256; ++i) {
        const liq_color& c = palette.entries[i];
        remap[i] = std::uint8_t(i);
        if (c.a >= 128) {
            table[3 * i] = c.r, table[3 * i + 1] = c.g, table[3 * i + 2] = c.b;
        } else if (transparent < 0) {
            transparent = int(i);
        } else {
            remap[i] = std::uint8_t(transparent);  // one transparent index is all GIF has
        }
    }
    if (transparent >= 0)
        for (std::uint8_t& index : indices) index = remap[index];
    putSingleFrame(in, indices.data(), table.data(), std::max(palette.count, 1u), transparent, out);
    return true;
}

}  // namespace

bool encodeGif(const PictureView& in, std::vector<std::uint8_t>& out, Error& error) {
    if (in.width > 0xFFFF || in.height > 0xFFFF) {
        return error.set(ErrorCode::Unsupported, "GIF: picture larger than 65535 pixels");
    }
    if (putExactFrame(in, out)) return true;
    if (in.reduceColours) return putReducedFrame(in, out, error);
    // Roughly what the tiles take: table, headers and codes per 255 pixels.
    const std::size_t tileCount =
        std::size_t((in.width + kTileWidth - 1) / kTileWidth) * ((in.height + kTileHeight - 1) / kTileHeight);
    out.reserve(out.size() + 32 + tileCount * 1100);
    putHeader(out, in.width, in.height, 0);
    auto tiles = std::make_unique<TileWriter>(out);
    for (std::uint32_t top = 0; top < in.height; top += kTileHeight)
        for (std::uint32_t left = 0; left < in.width; left += kTileWidth)
            tiles->write(in, left, top, std::min(kTileWidth, in.width - left), std::min(kTileHeight, in.height - top));
    out.push_back(0x3B);
    return true;
}

}  // namespace qelvar::kit
