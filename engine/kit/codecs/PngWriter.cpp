// The PNG writer: 8-bit RGB or RGBA, not interlaced, each row filtered with
// the adaptive choice and the whole deflated in one piece.
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/PngChunks.h"
#include "engine/kit/codecs/PngFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace qelvar::kit {

namespace {

// libdeflate's level 6 makes comic-page pieces 0.2 % smaller than libpng's
// zlib level 6 did (level 4: 0.4 % larger, level 2: 1.8 % larger).
constexpr int kDeflateLevel = 6;
// IDAT chunks of this size at most; any size is valid, this one keeps the
// chunk overhead negligible.
constexpr std::size_t kIdatChunk = 1 << 20;

void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// The rows, each led by its filter type, ready for deflating.
bool filterRows(const PictureView& in, std::unique_ptr<std::uint8_t[]>& rows, std::size_t& size) {
    const unsigned channels = in.alpha ? 4 : 3;
    const std::size_t rowBytes = std::size_t(in.width) * channels;
    size = (rowBytes + 1) * in.height;
    rows.reset(new (std::nothrow) std::uint8_t[size]);
    // Two rows of interleaved samples and one of a rejected filter's output.
    std::unique_ptr<std::uint8_t[]> scratch(new (std::nothrow) std::uint8_t[3 * rowBytes]);
    if (!rows || !scratch) return false;
    std::uint8_t* current = scratch.get();
    std::uint8_t* above = current + rowBytes;
    std::uint8_t* rejected = above + rowBytes;
    std::memset(above, 0, rowBytes);
    for (std::uint32_t y = 0; y < in.height; ++y) {
        const std::uint8_t* rgb = in.row(y);
        if (in.alpha) {
            const std::uint8_t* a = in.alphaRow(y);
            for (std::uint32_t x = 0; x < in.width; ++x) {
                std::memcpy(current + 4 * std::size_t(x), rgb + 3 * std::size_t(x), 3);
                current[4 * std::size_t(x) + 3] = a[x];
            }
        } else {
            std::memcpy(current, rgb, rowBytes);
        }
        std::uint8_t* out = rows.get() + y * (rowBytes + 1);
        out[0] = png::filterRowAdaptive(current, above, rowBytes, channels, out + 1, rejected);
        std::swap(current, above);
    }
    return true;
}

}  // namespace

bool encodePng(const PictureView& in, std::vector<std::uint8_t>& out, Error& error) {
    const std::size_t startSize = out.size();
    std::unique_ptr<std::uint8_t[]> rows;
    std::size_t rowsSize = 0;
    std::vector<std::uint8_t> packed;
    try {
        if (!filterRows(in, rows, rowsSize) || !png::deflateZlib(rows.get(), rowsSize, kDeflateLevel, packed))
            return error.set(ErrorCode::OutOfMemory, "Out of memory");
        rows.reset();
        out.insert(out.end(), png::kSignature, png::kSignature + 8);
        std::uint8_t header[13] = {};
        put32(header, in.width);
        put32(header + 4, in.height);
        header[8] = 8;
        header[9] = in.alpha ? 6 : 2;
        png::appendChunk(out, png::chunkType("IHDR"), header, sizeof header);
        // A profile the readers would refuse is left out of the piece rather than failing it.
        if (in.icc && png::iccProfileFits(in.icc, in.iccSize, true)) {
            static constexpr char kName[] = "ICC profile";  // its NUL ends the name; method 0 follows
            std::vector<std::uint8_t> iccp(kName, kName + sizeof kName);
            iccp.push_back(0);
            if (!png::deflateZlib(in.icc, in.iccSize, kDeflateLevel, iccp))
                return error.set(ErrorCode::OutOfMemory, "Out of memory");
            png::appendChunk(out, png::chunkType("iCCP"), iccp.data(), iccp.size());
        }
        if (in.xDpi && in.yDpi) {
            std::uint8_t phys[9];
            put32(phys, std::uint32_t(std::lround(in.xDpi / 0.0254)));
            put32(phys + 4, std::uint32_t(std::lround(in.yDpi / 0.0254)));
            phys[8] = 1;  // pixels a metre
            png::appendChunk(out, png::chunkType("pHYs"), phys, sizeof phys);
        }
        for (std::size_t at = 0; at < packed.size(); at += kIdatChunk)
            png::appendChunk(out, png::chunkType("IDAT"), packed.data() + at, std::min(kIdatChunk, packed.size() - at));
        png::appendChunk(out, png::chunkType("IEND"), nullptr, 0);
    } catch (const std::bad_alloc&) {
        out.resize(startSize);
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }
    return true;
}

}  // namespace qelvar::kit
