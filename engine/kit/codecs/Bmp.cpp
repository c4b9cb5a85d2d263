// BMP files: the file header around a device-independent bitmap (Dib.cpp)
// when read; 24-bit rows, or 32-bit (B, G, R, alpha) when the picture has
// alpha, when written.
#include "engine/kit/codecs/ByteReader.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/Dib.h"
#include "engine/kit/codecs/DecoderOutput.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <vector>

namespace qelvar::kit {

namespace {

constexpr std::size_t kFileHeader = 14;

// The file header and the info header with its palette, from the file's
// first bytes; where the pixels start.
bool readFileHeader(ByteSpan head, std::uint64_t fileSize, dib::Header& h, std::uint64_t& pixelStart, Error& error) {
    if (head.size < kFileHeader + 4 || head.data[0] != 'B' || head.data[1] != 'M') {
        return error.set(ErrorCode::NotThisFormat, "Not a BMP file");
    }
    ByteReader r(head);
    r.seek(10);
    const std::uint32_t pixelOffset = r.u32le();
    // Two letters are a weak mark: without a known info header after them
    // the data is not taken for a BMP file.
    if (!dib::knownHeaderSize(r.u32le())) return error.set(ErrorCode::NotThisFormat, "BMP: unknown header size");
    if (pixelOffset < kFileHeader || pixelOffset >= fileSize) {
        return error.set(ErrorCode::Corrupt, "BMP: bad pixel offset");
    }
    const ByteSpan dibSpan{head.data + kFileHeader, head.size - kFileHeader};
    if (!dib::readHeader(dibSpan, pixelOffset - kFileHeader, h, error)) return false;
    // An offset into the header or palette is a writer's slip: the pixels
    // follow the palette.
    pixelStart = std::max<std::uint64_t>(pixelOffset, kFileHeader + h.end);
    if (pixelStart >= fileSize) {
        return error.set(ErrorCode::Truncated, "BMP: file is truncated");
    }
    return true;
}

}  // namespace

bool decodeBmp(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error) {
    dib::Header h;
    std::uint64_t pixelStart = 0;
    if (!readFileHeader(in, in.size, h, pixelStart, error)) return false;
    return dib::decodePixels(ByteSpan{in.data + pixelStart, in.size - std::size_t(pixelStart)}, h, out, error, shrink);
}

bool decodeBmpInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error) {
    // The headers and the palette come before the pixels, which mostly
    // follow them at once; the head read covers an offset further on too.
    std::uint8_t offset[4] = {};
    in.read(10, offset, sizeof offset);
    const std::uint64_t pixelOffset = std::uint64_t(offset[0]) | std::uint64_t(offset[1]) << 8 |
                                      std::uint64_t(offset[2]) << 16 | std::uint64_t(offset[3]) << 24;
    constexpr std::uint64_t kLeastHead = 64 * 1024, kMostHead = std::uint64_t(16) << 20;
    const std::size_t want = std::size_t(std::min({in.size(), std::max(kLeastHead, pixelOffset), kMostHead}));
    std::vector<std::uint8_t> head(want);
    head.resize(in.read(0, head.data(), want));
    dib::Header h;
    std::uint64_t pixelStart = 0;
    if (!readFileHeader(ByteSpan{head.data(), head.size()}, in.size(), h, pixelStart, error)) return false;
    InputReader pixels(in, pixelStart);
    return dib::decodePixels(pixels, h, out, error, shrink);
}

namespace {

void putLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void putLe32(std::uint8_t* p, std::uint32_t v) {
    putLe16(p, v);
    putLe16(p + 2, v >> 16);
}

std::uint32_t pixelsPerMetre(std::uint32_t dpi) {
    if (dpi == 0) dpi = 96;
    return std::uint32_t(std::min<std::uint64_t>((std::uint64_t(dpi) * 10000 + 127) / 254, INT32_MAX));
}

}  // namespace

bool encodeBmp(const PictureView& in, std::vector<std::uint8_t>& out, Error& error) {
    constexpr std::size_t kHeaders = 14 + 40;
    const bool alpha = in.alpha != nullptr;
    const unsigned bytesPerPixel = alpha ? 4 : 3;
    const std::uint64_t stride = dib::rowBytes(in.width, int(bytesPerPixel * 8));
    const std::uint64_t imageBytes = stride * in.height;
    if (in.bpp != 24 || in.width == 0 || in.height == 0 || in.width > INT32_MAX || in.height > INT32_MAX) {
        return error.set(ErrorCode::Unsupported, "BMP: cannot encode this picture");
    }
    if (imageBytes > UINT32_MAX - kHeaders) {
        return error.set(ErrorCode::Unsupported, "BMP: picture too large for a BMP file");
    }
    const std::size_t start = out.size();
    out.resize(start + kHeaders + std::size_t(imageBytes), 0);
    std::uint8_t* p = out.data() + start;

    p[0] = 'B';
    p[1] = 'M';
    putLe32(p + 2, std::uint32_t(kHeaders + imageBytes));
    putLe32(p + 10, kHeaders);
    putLe32(p + 14, 40);
    putLe32(p + 18, in.width);
    putLe32(p + 22, in.height);  // positive: rows bottom-up
    putLe16(p + 26, 1);
    putLe16(p + 28, bytesPerPixel * 8);
    putLe32(p + 30, dib::kRgb);
    putLe32(p + 34, std::uint32_t(imageBytes));
    putLe32(p + 38, pixelsPerMetre(in.xDpi));
    putLe32(p + 42, pixelsPerMetre(in.yDpi));

    std::uint8_t* dst = p + kHeaders;
    for (std::uint32_t i = 0; i < in.height; ++i, dst += stride) {
        const std::uint32_t y = in.height - 1 - i;
        const std::uint8_t* src = in.row(y);
        const std::uint8_t* a = in.alphaRow(y);
        std::uint8_t* d = dst;
        for (std::uint32_t x = 0; x < in.width; ++x, src += 3, d += bytesPerPixel) {
            d[0] = src[2];
            d[1] = src[1];
            d[2] = src[0];
            if (alpha) d[3] = a[x];
        }
    }
    return true;
}

}  // namespace qelvar::kit
