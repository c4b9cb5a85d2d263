// Truevision TGA: colour-mapped, true-colour and gray pictures, raw or RLE
// (image types 1, 2, 3, 9, 10, 11), any corner as origin.
//
// TGA has no signature, and an unnamed file reaches this decoder after the
// formats that have one. So the header is checked field by field against what
// the format allows before anything else happens.
#include "engine/kit/codecs/ByteReader.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/DecoderOutput.h"
#include "engine/kit/codecs/InputReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

template <typename Reader>
bool readHeader(Reader& r, Header& h) {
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

// Where the RLE data stands at the start of a row: a packet may have begun
// in the row before, with pixels of it still to come.
struct RleState {
    std::uint64_t offset = 0;
    std::uint8_t left = 0;  // pixels of the current packet still to come
    bool run = false;
    std::uint8_t pixel[4] = {};  // a run's pixel
};

// A row's stored pixels from RLE packets; with a null dst the row is only
// passed over. False when the data ends first.
template <typename Reader>
bool rleRow(Reader& r, RleState& s, unsigned bytes, std::uint32_t width, std::uint8_t* dst) {
    for (std::uint32_t done = 0; done < width;) {
        if (s.left == 0) {
            if (r.atEnd()) return false;
            const unsigned packet = r.u8();
            s.left = std::uint8_t((packet & 0x7F) + 1);
            s.run = packet & 0x80;
            if (s.run) {
                const std::uint8_t* p = r.take(bytes);
                if (!p) return false;
                std::memcpy(s.pixel, p, bytes);
            }
        }
        const unsigned k = unsigned(std::min<std::uint32_t>(s.left, width - done));
        if (s.run) {
            if (dst)
                for (unsigned i = 0; i < k; ++i) std::memcpy(dst + std::size_t(done + i) * bytes, s.pixel, bytes);
        } else if (dst) {
            const std::uint8_t* p = r.take(std::uint64_t(k) * bytes);
            if (!p) return false;
            std::memcpy(dst + std::size_t(done) * bytes, p, std::size_t(k) * bytes);
        } else if (!r.skip(std::uint64_t(k) * bytes)) {
            return false;
        }
        done += k;
        s.left = std::uint8_t(s.left - k);
    }
    return true;
}

template <typename Reader>
bool decodeFrom(Reader& r, Picture& out, ShrinkRequest* shrink, Error& error) {
    Header h;
    if (!readHeader(r, h)) {
        return error.set(ErrorCode::NotThisFormat, "Not a TGA file");
    }
    const std::uint64_t mapBytes = h.mapType ? std::uint64_t(h.mapLength) * h.mapEntryBytes() : 0;
    const std::uint64_t pixels = std::uint64_t(h.width) * h.height;
    const unsigned bpp = h.bytesPerPixel();
    if (!r.skip(h.idLength) || r.remaining() < mapBytes) {
        return error.set(ErrorCode::Truncated, "TGA: file is truncated");
    }
    const std::uint64_t available = r.remaining() - mapBytes;
    // An RLE packet of one header byte and one pixel stands for at most 128 pixels.
    const std::uint64_t least = h.rle() ? (pixels + 127) / 128 * (1 + bpp) : pixels * bpp;
    if (available < least) {
        return error.set(ErrorCode::Truncated, "TGA: file is truncated");
    }

    // The colour map, placed at the indexes it answers to.
    std::vector<Rgba> map;
    bool mapHasAlpha = false;
    if (const std::uint8_t* p = r.take(mapBytes); p && h.kind() == kMapped) {
        const unsigned entries = h.bits == 8 ? 256 : 65536;
        map.assign(entries, Rgba{0, 0, 0, 255});
        for (unsigned i = 0; i < h.mapLength && h.mapFirst + i < entries; ++i)
            map[h.mapFirst + i] = fromStored(p + std::size_t(i) * h.mapEntryBytes(), h.mapEntryBytes(), false);
        for (const Rgba& c : map) mapHasAlpha = mapHasAlpha || c.a != 255;
    }
    const std::uint64_t pixelStart = r.pos();

    const bool palettePicture = (h.kind() == kMapped && h.bits == 8) || (h.kind() == kGray);
    const bool alpha = h.bits == 32 || (h.bits == 16 && (h.kind() == kGray || h.alphaBits() > 0)) ||
                       (h.kind() == kMapped && mapHasAlpha);
    // Gray rows shrink as they come; indexes into a colour map only once the picture is whole.
    RowSink sink(out, shrink, !(h.kind() == kMapped && h.bits == 8));
    if (!sink.start(h.width, h.height, palettePicture ? 8 : 24, alpha, false, error, true)) return false;
    if (h.kind() == kMapped && h.bits == 8) out.setPalette(map);

    const auto truncated = [&] {
        out.destroy();
        return error.set(ErrorCode::Truncated, "TGA: file is truncated");
    };
    const std::uint64_t rowBytes = std::uint64_t(h.width) * bpp;
    // RLE rows stored bottom-up: where each starts, from one pass over the packets.
    std::vector<RleState> rowStarts;
    RleState rle{pixelStart};
    if (h.rle() && !h.topDown() && sink.rowsLeft() > 0) {
        rowStarts.resize(h.height);
        for (RleState& start : rowStarts) {
            rle.offset = r.pos();
            start = rle;
            if (!rleRow(r, rle, bpp, h.width, nullptr)) return truncated();
        }
    }
    std::vector<std::uint8_t> stored(rowBytes);
    // A stream may want no more rows, or none at all.
    for (std::uint32_t y = 0; y < h.height && sink.rowsLeft() > 0; ++y) {
        const std::uint32_t fileRow = h.topDown() ? y : h.height - 1 - y;
        const std::uint8_t* src = nullptr;
        if (!h.rle()) {
            if (r.seek(pixelStart + fileRow * rowBytes)) src = r.take(rowBytes);
        } else {
            if (!rowStarts.empty()) {
                rle = rowStarts[fileRow];
                r.seek(rle.offset);
            }
            if (rleRow(r, rle, bpp, h.width, stored.data())) src = stored.data();
        }
        if (!src) return truncated();
        std::uint8_t* row = sink.row(0);
        std::uint8_t* a = sink.alphaRow(0);
        for (std::uint32_t i = 0; i < h.width; ++i) {
            const std::uint8_t* p = src + std::size_t(i) * bpp;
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
        sink.rowsDone(1);
    }
    sink.settleAlpha(true);
    return true;
}

}  // namespace

bool startsTga(ByteSpan head) {
    ByteReader r(head);
    Header h;
    return readHeader(r, h);
}

bool decodeTga(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error) {
    ByteReader r(in);
    return decodeFrom(r, out, shrink, error);
}

bool decodeTgaInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error) {
    InputReader r(in);
    return decodeFrom(r, out, shrink, error);
}

}  // namespace qelvar::kit
