// The device-independent bitmap shared by BMP files and ICO/CUR entries.
//
// Headers: OS/2 1.x (12-byte) and 2.x (16..64-byte), Windows 40/52/56/108/
// 124-byte; 1, 2, 4, 8, 16, 24 and 32 bits; bottom-up and top-down rows;
// RLE4 and RLE8; colour masks of any layout.
#include "engine/kit/codecs/ByteReader.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/Dib.h"
#include "engine/kit/codecs/DecoderOutput.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace qelvar::kit {

namespace dib {

namespace {

constexpr std::size_t kLargestHeader = 124;

bool isOs2v2Size(std::uint32_t size) { return size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56; }

bool validDepth(std::uint32_t compression, int bpp) {
    switch (compression) {
    case kRgb: return bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
    case kRle8: return bpp == 8;
    case kRle4: return bpp == 4;
    case kBitFields:
    case kAlphaBitFields: return bpp == 16 || bpp == 32;
    default: return false;
    }
}

std::uint32_t dpiFromPixelsPerMetre(std::int32_t ppm) {
    if (ppm <= 0) return 0;
    return std::uint32_t((std::uint64_t(ppm) * 254 + 5000) / 10000);
}

// One colour channel of a 16- or 32-bit pixel, described by its mask.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    explicit Channel(std::uint32_t m) : mask(m) {
        if (mask == 0) return;
        shift = std::countr_zero(mask);
        max = mask >> shift;
    }
    // Masks with gaps are read as the number they spell; scaling by the
    // largest such number keeps a full mask at 255.
    std::uint8_t operator()(std::uint32_t pixel) const { return max ? scaleTo8((pixel & mask) >> shift, max) : 0; }
};

bool decodeRle(ByteSpan pixels, const Header& h, Picture& out, Error& error);

}  // namespace

std::uint64_t rowBytes(std::uint32_t width, int bpp) { return (std::uint64_t(width) * unsigned(bpp) + 31) / 32 * 4; }

bool knownHeaderSize(std::uint32_t size) {
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124 || isOs2v2Size(size);
}

bool readHeader(ByteSpan dib, std::size_t paletteEnd, Header& h, Error& error) {
    ByteReader r(dib);
    const std::uint32_t size = r.u32le();
    if (!r.ok() || !knownHeaderSize(size)) {
        return error.set(ErrorCode::NotThisFormat, "BMP: unknown header size");
    }
    if (!fitsIn(0, size, dib.size)) {
        return error.set(ErrorCode::Truncated, "BMP: header is truncated");
    }
    // Shorter headers leave the later fields zero, which is what they mean.
    std::uint8_t raw[kLargestHeader] = {};
    std::memcpy(raw, dib.data, std::min<std::size_t>(size, kLargestHeader));
    ByteReader f(ByteSpan{raw, kLargestHeader});
    f.skip(4);

    h = Header{};
    h.headerSize = size;
    std::int64_t width, height;
    std::uint32_t coloursUsed = 0;
    const bool core = size == 12;
    if (core) {
        width = f.u16le();
        height = f.u16le();
        f.u16le();  // planes: never checked by readers, so not by us
        h.bpp = f.u16le();
    } else {
        width = f.s32le();
        height = f.s32le();
        f.u16le();
        h.bpp = f.u16le();
        h.compression = f.u32le();
        f.u32le();  // image size: often zero or wrong, the rows say it all
        h.xPixelsPerMetre = f.s32le();
        h.yPixelsPerMetre = f.s32le();
        coloursUsed = f.u32le();
        f.u32le();
        for (std::uint32_t& m : h.masks) m = f.u32le();
    }
    if (width <= 0) {
        return error.set(ErrorCode::Corrupt, "BMP: bad width");
    }
    if (height == 0 || height == INT32_MIN) {
        return error.set(ErrorCode::Corrupt, "BMP: bad height");
    }
    h.width = std::uint32_t(width);
    h.topDown = height < 0;
    h.height = std::uint32_t(height < 0 ? -height : height);

    // OS/2 2.x numbers Huffman 1D as 3 and RLE24 as 4; neither is read.
    if ((isOs2v2Size(size) && h.compression >= 3) || !validDepth(h.compression, h.bpp)) {
        return error.set(ErrorCode::Unsupported, "BMP: unsupported compression or bit depth");
    }

    std::size_t pos = size;
    const bool withMasks = h.compression == kBitFields || h.compression == kAlphaBitFields;
    if (withMasks && size == 40) {
        // The masks follow the short header instead of being part of it.
        const std::size_t count = h.compression == kAlphaBitFields ? 4 : 3;
        ByteReader m(dib);
        m.seek(pos);
        for (std::size_t i = 0; i < count; ++i) h.masks[i] = m.u32le();
        if (!m.ok()) {
            return error.set(ErrorCode::Truncated, "BMP: colour masks are truncated");
        }
        pos += 4 * count;
    } else if (!withMasks) {
        if (h.bpp == 16) {
            h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F, h.masks[3] = 0;
        } else if (h.bpp == 32) {
            h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF, h.masks[3] = 0xFF000000;
        }
    }

    const std::size_t entrySize = core ? 3 : 4;
    paletteEnd = std::min(paletteEnd, dib.size);
    const std::uint64_t room = paletteEnd > pos ? (paletteEnd - pos) / entrySize : 0;
    if (h.bpp <= 8) {
        std::uint64_t count = std::min<std::uint64_t>(std::uint64_t(1) << h.bpp, room);
        if (coloursUsed != 0) {
            if (coloursUsed > (dib.size - pos) / entrySize) {
                return error.set(ErrorCode::Truncated, "BMP: palette runs past the pixels");
            }
            count = coloursUsed;
        }
        const std::uint64_t used = std::min<std::uint64_t>(count, std::uint64_t(1) << h.bpp);
        h.palette.resize(std::size_t(used));
        for (std::size_t i = 0; i < used; ++i) {
            const std::uint8_t* e = dib.data + pos + i * entrySize;
            h.palette[i] = Rgba{e[2], e[1], e[0], 255};
        }
        pos += std::size_t(count) * entrySize;
    } else if (coloursUsed != 0 && coloursUsed <= room) {
        // A palette beside true-colour pixels is only a display hint.
        pos += std::size_t(coloursUsed) * entrySize;
    }
    h.end = pos;
    return true;
}

namespace {

// Uncompressed rows, read one after another from r: a reader of bytes in
// memory or of a file in blocks.
template <typename Reader>
bool decodeUncompressed(Reader& r, const Header& h, Picture& out, Error& error, ShrinkRequest* shrink) {
    const std::uint64_t stride = rowBytes(h.width, h.bpp);
    // The last row's padding is often left out; its pixels may not be.
    const std::uint64_t lastRow = (std::uint64_t(h.width) * unsigned(h.bpp) + 7) / 8;
    if (h.height - 1 > r.remaining() / stride || stride * (h.height - 1) + lastRow > r.remaining()) {
        return error.set(ErrorCode::Truncated, "BMP: file is truncated");
    }
    const int outBpp = h.bpp <= 8 ? (h.bpp == 2 ? 4 : h.bpp) : 24;
    // Only 16- and 32-bit pixels go through the masks: the ones a V4 or V5
    // header carries beside 24-bit pixels name no bytes of theirs.
    const bool alpha = (h.bpp == 16 || h.bpp == 32) && h.masks[3] != 0;
    // Palette pictures keep their palette and are shrunk, if at all, whole.
    // The rows go top-down whatever the file's order, so that a picture cut
    // as its rows come never waits for its last row: rows stored bottom-up
    // are read from the end backwards.
    RowSink sink(out, shrink, outBpp == 24);
    if (!sink.start(h.width, h.height, outBpp, alpha, false, error, true)) return false;
    // Before the rows, for rows that go on to be cut as they come.
    out.setResolution(dpiFromPixelsPerMetre(h.xPixelsPerMetre), dpiFromPixelsPerMetre(h.yPixelsPerMetre));
    if (h.bpp <= 8 && !h.palette.empty()) out.setPalette(h.palette);
    const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alphaChannel(h.masks[3]);
    const std::uint64_t start = r.pos();
    // A picture held whole at full size takes its rows in any order: they
    // are then read forward, as they lie in the file, which is faster.
    const bool fileOrder = !h.topDown && !sink.passesRows();
    // A stream may want no more rows, or none at all.
    for (std::uint32_t i = 0; i < h.height && sink.rowsLeft() > 0; ++i, sink.rowsDone(1)) {
        if (!h.topDown && !fileOrder) r.seek(start + (h.height - 1 - i) * stride);
        const std::uint8_t* src = r.take(lastRow);
        // A file that shrank under the read.
        if (!src) return error.set(ErrorCode::Truncated, "BMP: file is truncated");
        r.skip(std::min(stride - lastRow, std::uint64_t(r.remaining())));
        std::uint8_t* dst = fileOrder ? out.row(h.height - 1 - i) : sink.row(0);
        std::uint8_t* a = fileOrder ? out.alphaRow(h.height - 1 - i) : sink.alphaRow(0);
        switch (h.bpp) {
        case 1:
        case 4:
        case 8: std::memcpy(dst, src, Picture::strideFor(h.width, h.bpp)); break;
        case 2:
            for (std::uint32_t x = 0; x < h.width; ++x) setIndex(dst, x, 4, getIndex(src, x, 2));
            break;
        case 24:
            for (std::uint32_t x = 0; x < h.width; ++x, src += 3, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
            break;
        default:  // 16 or 32 bits through the masks
            for (std::uint32_t x = 0; x < h.width; ++x, dst += 3) {
                std::uint32_t p;
                if (h.bpp == 16) {
                    p = std::uint32_t(src[0]) | std::uint32_t(src[1]) << 8;
                    src += 2;
                } else {
                    p = std::uint32_t(src[0]) | std::uint32_t(src[1]) << 8 | std::uint32_t(src[2]) << 16 |
                        std::uint32_t(src[3]) << 24;
                    src += 4;
                }
                dst[0] = red(p);
                dst[1] = green(p);
                dst[2] = blue(p);
                if (a) a[x] = alphaChannel(p);
            }
        }
    }
    sink.settleAlpha(true);
    return true;
}

bool finishPixels(const Header& h, Picture& out) {
    if (h.bpp <= 8 && !h.palette.empty()) out.setPalette(h.palette);
    out.setResolution(dpiFromPixelsPerMetre(h.xPixelsPerMetre), dpiFromPixelsPerMetre(h.yPixelsPerMetre));
    return true;
}

}  // namespace

bool decodePixels(ByteSpan pixels, const Header& h, Picture& out, Error& error, ShrinkRequest* shrink) {
    if (h.compression == kRle8 || h.compression == kRle4) {
        if (!decodeRle(pixels, h, out, error)) return false;
        settleAlpha(out, true);
    } else {
        ByteReader r(pixels);
        if (!decodeUncompressed(r, h, out, error, shrink)) return false;
    }
    return finishPixels(h, out);
}

bool decodePixels(InputReader& pixels, const Header& h, Picture& out, Error& error, ShrinkRequest* shrink) {
    if (h.compression == kRle8 || h.compression == kRle4) {
        // RLE data is short beside its picture, which must fit the memory cap.
        const std::size_t size = std::size_t(pixels.remaining());
        const std::uint8_t* data = pixels.take(size);
        if (!data) return error.set(ErrorCode::Truncated, "BMP: file is truncated");
        return decodePixels(ByteSpan{data, size}, h, out, error, shrink);
    }
    return decodeUncompressed(pixels, h, out, error, shrink) && finishPixels(h, out);
}

namespace {

// RLE rows come bottom-up (top-down in the rare files that say so) and may
// jump ahead with deltas, end-of-line and end-of-bitmap marks. Pixels jumped
// over have no colour of their own: they keep palette entry 0 and become
// transparent, as the BMP test suites suggest - unless the alpha plane would
// itself exceed the memory cap, which a few bytes of RLE must not be able to
// claim twice over. The position only moves forward, so the work is bounded
// by the data plus the picture's size.
class RleWriter {
public:
    RleWriter(const Header& h, Picture& out)
        : m_h(h), m_out(out), m_bpp(h.compression == kRle8 ? 8 : 4),
          m_transparentGaps(Picture::fitsMemoryCap(h.width, h.height, 8)) {}

    std::uint32_t x() const { return m_x; }
    std::uint32_t row() const { return m_row; }
    bool complete() const { return m_row >= m_h.height; }
    std::uint64_t position() const { return std::uint64_t(m_row) * m_h.width + m_x; }

    // Writes one pixel at the cursor; pixels past the row's end are dropped.
    void put(unsigned index) {
        if (m_x < m_h.width) setIndex(m_out.row(pictureRow(m_row)), m_x++, m_bpp, index);
    }
    // Moves the cursor to (x, row), leaving the pixels in between undefined.
    bool skipTo(std::uint64_t row, std::uint64_t x) {
        if (row >= m_h.height) {
            row = m_h.height;
            x = 0;
        }
        x = std::min<std::uint64_t>(x, m_h.width);
        while (m_row < row) {
            if (!markUndefined(m_x, m_h.width)) return false;
            ++m_row;
            m_x = 0;
        }
        if (m_row < m_h.height && !markUndefined(m_x, std::uint32_t(x))) return false;
        m_x = std::max(m_x, std::uint32_t(x));
        return true;
    }

private:
    std::uint32_t pictureRow(std::uint32_t fileRow) const { return m_h.topDown ? fileRow : m_h.height - 1 - fileRow; }

    bool markUndefined(std::uint32_t from, std::uint32_t to) {
        if (from >= to || !m_transparentGaps) return true;
        if (!m_out.enableAlpha()) return false;
        std::memset(m_out.alphaRow(pictureRow(m_row)) + from, 0, to - from);
        return true;
    }

    const Header& m_h;
    Picture& m_out;
    const int m_bpp;
    const bool m_transparentGaps;
    std::uint32_t m_x = 0;
    std::uint32_t m_row = 0;
};

bool decodeRle(ByteSpan pixels, const Header& h, Picture& out, Error& error) {
    const bool rle8 = h.compression == kRle8;
    // RLE may legitimately describe a large picture in a few bytes (a delta
    // or an early end mark), so only the memory cap bounds the picture.
    if (!createPicture(out, h.width, h.height, rle8 ? 8 : 4, error)) return false;
    RleWriter w(h, out);
    ByteReader r(pixels);
    bool ended = false;
    bool memoryOk = true;
    while (memoryOk && !w.complete() && r.has(2)) {
        const unsigned count = r.u8();
        const unsigned value = r.u8();
        if (count > 0) {
            for (unsigned k = 0; k < count && w.x() < h.width; ++k)
                w.put(rle8 ? value : (k % 2 == 0 ? value >> 4 : value & 0x0F));
        } else if (value == 0) {  // end of line
            memoryOk = w.skipTo(std::uint64_t(w.row()) + 1, 0);
        } else if (value == 1) {  // end of bitmap
            memoryOk = w.skipTo(h.height, 0);
            ended = true;
            break;
        } else if (value == 2) {  // delta: right and up (onwards in file order)
            if (!r.has(2)) break;
            const unsigned dx = r.u8();
            const unsigned dy = r.u8();
            memoryOk = w.skipTo(std::uint64_t(w.row()) + dy, std::uint64_t(w.x()) + dx);
        } else {  // absolute run of `value` pixels, padded to 16 bits
            const unsigned bytes = rle8 ? value : (value + 1) / 2;
            const std::uint8_t* run = r.take(bytes);
            if (!run) break;
            if (bytes & 1) r.skip(std::min<std::size_t>(1, r.remaining()));
            for (unsigned k = 0; k < value && w.x() < h.width; ++k)
                w.put(rle8 ? run[k] : (k % 2 == 0 ? run[k / 2] >> 4 : run[k / 2] & 0x0F));
        }
    }
    if (!memoryOk) {
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }
    if (!ended && !w.complete() && w.position() < std::uint64_t(h.width) * h.height) {
        return error.set(ErrorCode::Truncated, "BMP: RLE data is truncated");
    }
    return true;
}

}  // namespace

}  // namespace dib

}  // namespace qelvar::kit
