// ICO and CUR: a directory of pictures, each a bitmap (colour rows plus a
// 1-bit AND mask) or a PNG file. The first readable entry is the picture,
// as the first page is for every other multi-picture format.
#include "engine/kit/codecs/ByteReader.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/Dib.h"
#include "engine/kit/codecs/DecoderOutput.h"

#include <cstring>

namespace qelvar::kit {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct Entry {
    ByteSpan data;
    bool png = false;
};

bool isPng(ByteSpan e) { return e.size >= 8 && std::memcmp(e.data, kPngSignature, 8) == 0; }

// Reads just enough of an entry to know it can be decoded; false for anything unreadable.
bool describe(ByteSpan data, Entry& entry) {
    entry.data = data;
    if (isPng(data)) {
        ByteReader r(data);
        r.seek(12);
        const std::uint32_t type = r.u32be();
        const std::uint32_t width = r.u32be();
        const std::uint32_t height = r.u32be();
        if (!r.ok() || type != 0x49484452 /* IHDR */) return false;
        entry.png = true;
        return width > 0 && height > 0;
    }
    dib::Header h;
    Error ignored;
    if (!dib::readHeader(data, data.size, h, ignored)) return false;
    return h.width > 0 && h.height / 2 > 0;
}

// Whether any 32-bit pixel has a non-zero fourth byte: icons written before
// alpha existed leave it zero and rely on the AND mask alone.
bool hasAlphaBytes(ByteSpan pixels, const dib::Header& h) {
    const std::uint64_t stride = dib::rowBytes(h.width, 32);
    for (std::uint32_t y = 0; y < h.height; ++y) {
        const std::uint8_t* row = pixels.data + y * stride;
        for (std::uint32_t x = 0; x < h.width; ++x)
            if (row[4 * x + 3] != 0) return true;
    }
    return false;
}

// Mask bit 1 means transparent. A mask cut short leaves the missing rows opaque.
bool applyMask(ByteSpan mask, const dib::Header& h, Picture& out) {
    const std::uint64_t stride = dib::rowBytes(h.width, 1);
    const std::size_t used = Picture::strideFor(h.width, 1);
    for (std::uint32_t i = 0; i < h.height && fitsIn(i * stride, used, mask.size); ++i) {
        const std::uint8_t* bits = mask.data + i * stride;
        const std::uint32_t y = h.topDown ? i : h.height - 1 - i;
        for (std::uint32_t x = 0; x < h.width; ++x) {
            if (!getIndex(bits, x, 1)) continue;
            if (!out.enableAlpha()) return false;
            out.alphaRow(y)[x] = 0;
        }
    }
    return true;
}

bool decodeBitmapEntry(ByteSpan data, Picture& out, Error& error) {
    dib::Header h;
    if (!dib::readHeader(data, data.size, h, error)) return false;
    if (h.compression != dib::kRgb && h.compression != dib::kBitFields) {
        return error.set(ErrorCode::Unsupported, "ICO: unsupported compression");
    }
    // The stored height counts the colour rows and the mask rows.
    h.height /= 2;
    if (h.height == 0) {
        return error.set(ErrorCode::Corrupt, "ICO: bad height");
    }
    const ByteSpan pixels{data.data + h.end, data.size - h.end};
    if (!dib::decodePixels(pixels, h, out, error)) return false;
    if (h.bpp == 32 && hasAlphaBytes(pixels, h)) return true;
    const std::uint64_t colourBytes = dib::rowBytes(h.width, h.bpp) * h.height;
    if (colourBytes >= pixels.size) return true;
    const ByteSpan mask{pixels.data + colourBytes, pixels.size - std::size_t(colourBytes)};
    if (!applyMask(mask, h, out)) {
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }
    return true;
}

}  // namespace

bool decodeIco(ByteSpan in, Picture& out, Error& error) {
    ByteReader r(in);
    const std::uint16_t reserved = r.u16le();
    const std::uint16_t type = r.u16le();
    const std::uint16_t count = r.u16le();
    if (!r.ok() || reserved != 0 || (type != 1 && type != 2) || count == 0 || !fitsIn(6, 16 * count, in.size)) {
        return error.set(ErrorCode::NotThisFormat, "Not an ICO file");
    }
    Entry best;
    bool found = false;
    for (unsigned i = 0; i < count; ++i) {
        r.seek(6 + 16 * i + 8);
        const std::uint32_t bytes = r.u32le();
        const std::uint32_t offset = r.u32le();
        Entry entry;
        if (!fitsIn(offset, bytes, in.size) || !describe(ByteSpan{in.data + offset, bytes}, entry)) continue;
        best = entry;
        found = true;
        break;
    }
    if (!found) {
        return error.set(ErrorCode::Corrupt, "ICO: no readable picture");
    }
    return best.png ? decodePng(best.data, out, nullptr, error) : decodeBitmapEntry(best.data, out, error);
}

}  // namespace qelvar::kit
