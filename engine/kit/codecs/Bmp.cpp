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
#include <memory>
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

namespace {

constexpr std::size_t kBmpHeaders = 14 + 40;

// The file and info headers of a 24 or 32-bit BMP stored bottom-up, into
// p[0, kBmpHeaders); false when the picture cannot be one.
bool bmpHeaders(const PictureView& in, bool alpha, std::uint8_t* p, Error& error) {
    const unsigned bytesPerPixel = alpha ? 4 : 3;
    const std::uint64_t imageBytes = dib::rowBytes(in.width, int(bytesPerPixel * 8)) * std::uint64_t(in.height);
    if (in.bpp != 24 || in.width == 0 || in.height == 0 || in.width > INT32_MAX || in.height > INT32_MAX)
        return error.set(ErrorCode::Unsupported, "BMP: cannot encode this picture");
    if (imageBytes > UINT32_MAX - kBmpHeaders)
        return error.set(ErrorCode::Unsupported, "BMP: picture too large for a BMP file");
    std::memset(p, 0, kBmpHeaders);
    p[0] = 'B';
    p[1] = 'M';
    putLe32(p + 2, std::uint32_t(kBmpHeaders + imageBytes));
    putLe32(p + 10, kBmpHeaders);
    putLe32(p + 14, 40);
    putLe32(p + 18, in.width);
    putLe32(p + 22, in.height);  // positive: rows bottom-up
    putLe16(p + 26, 1);
    putLe16(p + 28, bytesPerPixel * 8);
    putLe32(p + 30, dib::kRgb);
    putLe32(p + 34, std::uint32_t(imageBytes));
    putLe32(p + 38, pixelsPerMetre(in.xDpi));
    putLe32(p + 42, pixelsPerMetre(in.yDpi));
    return true;
}

// A 24-bit piece whose rows come top-down while its file holds them
// bottom-up: each block of rows taken goes to its own place, in reverse
// order, and the headers go with the last block, which the file starts with.
// The bytes are encodeBmp's.
class BmpRowEncoder final : public RowEncoder {
public:
    bool start(const PictureView& settings, std::vector<std::uint8_t>& out, Error& error) override {
        m_out = &out;
        m_height = settings.height;
        m_stride = std::size_t(dib::rowBytes(settings.width, 24));
        m_width = settings.width;
        return bmpHeaders(settings, false, m_headers, error);
    }
    bool addRow(const std::uint8_t* rgb, Error& error) override {
        if (m_rowsIn >= m_height) return error.set(ErrorCode::Unsupported, "BMP: more rows than the picture has");
        const std::size_t at = m_out->size();
        m_out->resize(at + m_stride, 0);
        std::uint8_t* d = m_out->data() + at;
        for (std::uint32_t x = 0; x < m_width; ++x, rgb += 3, d += 3) {
            d[0] = rgb[2];
            d[1] = rgb[1];
            d[2] = rgb[0];
        }
        ++m_rowsIn;
        return true;
    }
    bool finish(Error& error) override {
        if (m_rowsIn != m_height) return error.set(ErrorCode::Unsupported, "BMP: fewer rows than the picture has");
        return true;
    }
    std::uint64_t takeBytes(std::vector<std::uint8_t>& part) override {
        part.clear();
        part.swap(*m_out);
        const std::size_t rows = part.size() / m_stride;
        for (std::size_t i = 0; i < rows / 2; ++i)
            std::swap_ranges(part.begin() + std::ptrdiff_t(i * m_stride),
                             part.begin() + std::ptrdiff_t((i + 1) * m_stride),
                             part.begin() + std::ptrdiff_t((rows - 1 - i) * m_stride));
        const std::uint64_t below = m_height - m_rowsIn;  // rows still to come, which the file holds first
        if (below > 0) return kBmpHeaders + below * m_stride;
        part.insert(part.begin(), m_headers, m_headers + kBmpHeaders);
        return 0;
    }

private:
    std::vector<std::uint8_t>* m_out = nullptr;
    std::uint8_t m_headers[kBmpHeaders] = {};
    std::uint32_t m_width = 0, m_height = 0, m_rowsIn = 0;
    std::size_t m_stride = 0;
};

}  // namespace

std::unique_ptr<RowEncoder> bmpRowEncoder() { return std::make_unique<BmpRowEncoder>(); }

bool encodeBmp(const PictureView& in, std::vector<std::uint8_t>& out, Error& error) {
    const bool alpha = in.alpha != nullptr;
    const unsigned bytesPerPixel = alpha ? 4 : 3;
    const std::uint64_t stride = dib::rowBytes(in.width, int(bytesPerPixel * 8));
    std::uint8_t headers[kBmpHeaders];
    if (!bmpHeaders(in, alpha, headers, error)) return false;
    const std::size_t start = out.size();
    out.resize(start + kBmpHeaders + std::size_t(stride * in.height), 0);
    std::uint8_t* p = out.data() + start;
    std::memcpy(p, headers, kBmpHeaders);

    std::uint8_t* dst = p + kBmpHeaders;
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
