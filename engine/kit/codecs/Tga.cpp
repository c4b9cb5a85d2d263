// Truevision TGA: colour-mapped, true-colour and gray pictures, raw or RLE
// (image types 1, 2, 3, 9, 10, 11), any corner as origin.
//
// TGA has no signature, and an unnamed file reaches this decoder after the
// formats that have one. So the header is checked field by field against what
// the format allows before anything else happens.
#include "engine/kit/codecs/ByteReader.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/DecoderOutput.h"

#include <array>

namespace qelvar::kit {

namespace {

enum Kind { kMapped = 1, kTrueColour = 2, kGray = 3 };

struct Header {
    unsigned idLength = 0, mapType = 0, imageType = 0;
    unsigned mapFirst = 0, mapLength = 0, mapEntryBits = 0;
    std::uint32_t width = 0, height = 0;
    unsigned bits = 0, descriptor = 0;

    Kind kind() const { return Kind(imageType & 7); }
    bool rle() const { return imageType & 8; }
    unsigned bytesPerPixel() const { return (bits + 7) / 8; }
    unsigned mapEntryBytes() const { return (mapEntryBits + 7) / 8; }
    bool topDown() const { return descriptor & 0x20; }
    bool rightToLeft() const { return descriptor & 0x10; }
    unsigned alphaBits() const { return descriptor & 0x0F; }
};

bool validEntryBits(unsigned bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

bool readHeader(ByteReader& r, Header& h) {
    h.idLength = r.u8();
    h.mapType = r.u8();
    h.imageType = r.u8();
    h.mapFirst = r.u16le();
    h.mapLength = r.u16le();
    h.mapEntryBits = r.u8();
    r.skip(4);  // origin on the screen: no bearing on the picture
    h.width = r.u16le();
    h.height = r.u16le();
    h.bits = r.u8();
    h.descriptor = r.u8();
    if (!r.ok() || h.mapType > 1 || (h.descriptor & 0xC0) != 0 || h.width == 0 || h.height == 0) return false;
    const unsigned type = h.imageType;
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
    if (h.mapType == 1) {
        if (!validEntryBits(h.mapEntryBits)) return false;
    } else if (h.mapFirst != 0 || h.mapLength != 0) {
        return false;
    }
    switch (h.kind()) {
    case kMapped: return h.mapType == 1 && h.mapLength > 0 && (h.bits == 8 || h.bits == 16);
    case kTrueColour: return validEntryBits(h.bits);
    case kGray: return h.bits == 8 || h.bits == 16;
    }
    return false;
}

// 15- and 16-bit colours: A RRRRR GGGGG BBBBB, little-endian.
Rgba fromRgb555(const std::uint8_t* p, bool withAlpha) {
    const unsigned v = p[0] | unsigned(p[1]) << 8;
    return Rgba{scaleTo8((v >> 10) & 31, 31), scaleTo8((v >> 5) & 31, 31), scaleTo8(v & 31, 31),
                std::uint8_t(!withAlpha || (v & 0x8000) ? 255 : 0)};
}

// A colour of 15, 16, 24 or 32 bits as TGA stores it (B, G, R, A).
Rgba fromStored(const std::uint8_t* p, unsigned bytes, bool alphaBit) {
    switch (bytes) {
    case 2: return fromRgb555(p, alphaBit);
    case 3: return Rgba{p[2], p[1], p[0], 255};
    default: return Rgba{p[2], p[1], p[0], p[3]};
    }
}

// The stored pixels one after another, whether raw or in RLE packets (which
// may run across rows). Null when the data ends.
class PixelSource {
public:
    PixelSource(ByteSpan data, unsigned bytesPerPixel, bool rle) : m_r(data), m_bytes(bytesPerPixel), m_rle(rle) {}

    const std::uint8_t* next() {
        if (!m_rle) return m_r.take(m_bytes);
        if (m_left == 0) {
            if (m_r.atEnd()) return nullptr;
            const unsigned packet = m_r.u8();
            m_left = (packet & 0x7F) + 1;
            m_run = packet & 0x80;
            if (m_run && !(m_current = m_r.take(m_bytes))) return nullptr;
        }
        --m_left;
        return m_run ? m_current : m_r.take(m_bytes);
    }

private:
    ByteReader m_r;
    unsigned m_bytes;
    bool m_rle;
    unsigned m_left = 0;
    bool m_run = false;
    const std::uint8_t* m_current = nullptr;
};

}  // namespace

bool decodeTga(ByteSpan in, Picture& out, Error& error) {
    ByteReader r(in);
    Header h;
    if (!readHeader(r, h)) {
        return error.set(ErrorCode::NotThisFormat, "Not a TGA file");
    }
    const std::uint64_t mapBytes = h.mapType ? std::uint64_t(h.mapLength) * h.mapEntryBytes() : 0;
    const std::uint64_t dataStart = 18 + h.idLength;
    const std::uint64_t pixels = std::uint64_t(h.width) * h.height;
    const unsigned bpp = h.bytesPerPixel();
    if (!fitsIn(dataStart, mapBytes, in.size)) {
        return error.set(ErrorCode::Truncated, "TGA: file is truncated");
    }
    const std::uint64_t pixelStart = dataStart + mapBytes;
    const std::uint64_t available = in.size - pixelStart;
    // An RLE packet of one header byte and one pixel stands for at most 128 pixels.
    const std::uint64_t least = h.rle() ? (pixels + 127) / 128 * (1 + bpp) : pixels * bpp;
    if (available < least) {
        return error.set(ErrorCode::Truncated, "TGA: file is truncated");
    }

    // The colour map, placed at the indexes it answers to.
    std::vector<Rgba> map;
    bool mapHasAlpha = false;
    if (h.kind() == kMapped) {
        const unsigned entries = h.bits == 8 ? 256 : 65536;
        map.assign(entries, Rgba{0, 0, 0, 255});
        const std::uint8_t* p = in.data + dataStart;
        for (unsigned i = 0; i < h.mapLength && h.mapFirst + i < entries; ++i)
            map[h.mapFirst + i] = fromStored(p + std::size_t(i) * h.mapEntryBytes(), h.mapEntryBytes(), false);
        for (const Rgba& c : map) mapHasAlpha = mapHasAlpha || c.a != 255;
    }

    const bool palettePicture = (h.kind() == kMapped && h.bits == 8) || (h.kind() == kGray);
    const bool alpha = h.bits == 32 || (h.bits == 16 && (h.kind() == kGray || h.alphaBits() > 0)) ||
                       (h.kind() == kMapped && mapHasAlpha);
    if (!createPicture(out, h.width, h.height, palettePicture ? 8 : 24, error, alpha)) return false;
    if (h.kind() == kMapped && h.bits == 8) out.setPalette(map);

    PixelSource source(ByteSpan{in.data + pixelStart, std::size_t(available)}, bpp, h.rle());
    for (std::uint32_t fileRow = 0; fileRow < h.height; ++fileRow) {
        const std::uint32_t y = h.topDown() ? fileRow : h.height - 1 - fileRow;
        std::uint8_t* row = out.row(y);
        std::uint8_t* a = out.alphaRow(y);
        for (std::uint32_t i = 0; i < h.width; ++i) {
            const std::uint8_t* p = source.next();
            if (!p) {
                out.destroy();
                return error.set(ErrorCode::Truncated, "TGA: file is truncated");
            }
            const std::uint32_t x = h.rightToLeft() ? h.width - 1 - i : i;
            if (palettePicture) {
                row[x] = p[0];
                if (a) a[x] = h.kind() == kGray ? p[1] : map[p[0]].a;
                continue;
            }
            const Rgba c = h.kind() == kMapped ? map[p[0] | unsigned(p[1]) << 8]
                                               : fromStored(p, bpp, h.bits == 16 && h.alphaBits() > 0);
            row[3 * x] = c.r;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.b;
            if (a) a[x] = c.a;
        }
    }
    settleAlpha(out, true);
    return true;
}

}  // namespace qelvar::kit
