// The PNG writer: 8-bit RGB or RGBA, not interlaced, each row filtered with
// the adaptive choice and the whole deflated in one piece; pieces too large
// to hold are deflated as their rows come.
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/PngChunks.h"
#include "engine/kit/codecs/PngFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <zlib.h>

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

// Rows of RGB (and alpha) samples filtered one after another, each with the
// adaptive choice against the row above it.
class RowFilter {
public:
    // False when memory is short.
    bool start(std::uint32_t width, bool alpha) {
        m_width = width;
        m_channels = alpha ? 4 : 3;
        m_rowBytes = std::size_t(width) * m_channels;
        // Two rows of interleaved samples and one of a rejected filter's output.
        m_scratch.reset(new (std::nothrow) std::uint8_t[3 * m_rowBytes]);
        if (!m_scratch) return false;
        m_current = m_scratch.get();
        m_above = m_current + m_rowBytes;
        m_rejected = m_above + m_rowBytes;
        std::memset(m_above, 0, m_rowBytes);
        return true;
    }
    std::size_t filteredBytes() const { return m_rowBytes + 1; }
    // The next row, led by its filter type, into out (filteredBytes() long).
    void filter(const std::uint8_t* rgb, const std::uint8_t* alpha, std::uint8_t* out) {
        if (alpha) {
            for (std::uint32_t x = 0; x < m_width; ++x) {
                std::memcpy(m_current + 4 * std::size_t(x), rgb + 3 * std::size_t(x), 3);
                m_current[4 * std::size_t(x) + 3] = alpha[x];
            }
        } else {
            std::memcpy(m_current, rgb, m_rowBytes);
        }
        out[0] = png::filterRowAdaptive(m_current, m_above, m_rowBytes, m_channels, out + 1, m_rejected);
        std::swap(m_current, m_above);
    }

private:
    std::uint32_t m_width = 0;
    unsigned m_channels = 3;
    std::size_t m_rowBytes = 0;
    std::unique_ptr<std::uint8_t[]> m_scratch;
    std::uint8_t* m_current = nullptr;
    std::uint8_t* m_above = nullptr;
    std::uint8_t* m_rejected = nullptr;
};

// The rows, each led by its filter type, ready for deflating.
bool filterRows(const PictureView& in, std::unique_ptr<std::uint8_t[]>& rows, std::size_t& size) {
    RowFilter filter;
    if (!filter.start(in.width, in.alpha != nullptr)) return false;
    size = filter.filteredBytes() * in.height;
    rows.reset(new (std::nothrow) std::uint8_t[size]);
    if (!rows) return false;
    for (std::uint32_t y = 0; y < in.height; ++y)
        filter.filter(in.row(y), in.alphaRow(y), rows.get() + y * filter.filteredBytes());
    return true;
}

// The signature and the chunks before the pixels: IHDR, iCCP and pHYs.
bool appendHead(const PictureView& in, std::vector<std::uint8_t>& out) {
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
        if (!png::deflateZlib(in.icc, in.iccSize, kDeflateLevel, iccp)) return false;
        png::appendChunk(out, png::chunkType("iCCP"), iccp.data(), iccp.size());
    }
    if (in.xDpi && in.yDpi) {
        std::uint8_t phys[9];
        put32(phys, std::uint32_t(std::lround(in.xDpi / 0.0254)));
        put32(phys + 4, std::uint32_t(std::lround(in.yDpi / 0.0254)));
        phys[8] = 1;  // pixels a metre
        png::appendChunk(out, png::chunkType("pHYs"), phys, sizeof phys);
    }
    if (in.exif) png::appendChunk(out, png::chunkType("eXIf"), in.exif, in.exifSize);
    if (in.xmp) {
        // Uncompressed, as XMP readers that scan files for the packet expect.
        static constexpr char kXmp[] = "XML:com.adobe.xmp\0\0\0\0";  // keyword, flags, no language
        std::vector<std::uint8_t> itxt(kXmp, kXmp + sizeof kXmp);
        itxt.insert(itxt.end(), in.xmp, in.xmp + in.xmpSize);
        png::appendChunk(out, png::chunkType("iTXt"), itxt.data(), itxt.size());
    }
    return true;
}

// A piece too large to hold, deflated by zlib as its rows come: its own
// IDAT chunks of kIdatChunk, so its bytes differ from the whole encoder's
// (libdeflate deflates only a whole buffer), its pixels do not.
class PngRowEncoder final : public RowEncoder {
public:
    ~PngRowEncoder() override {
        if (m_live) deflateEnd(&m_z);
    }

    bool start(const PictureView& settings, std::vector<std::uint8_t>& out, Error& error) override {
        m_out = &out;
        if (!m_filter.start(settings.width, false) || !appendHead(settings, out))
            return error.set(ErrorCode::OutOfMemory, "Out of memory");
        m_row.resize(m_filter.filteredBytes());
        m_packed.resize(kIdatChunk);
        if (deflateInit(&m_z, kDeflateLevel) != Z_OK) return error.set(ErrorCode::OutOfMemory, "Out of memory");
        m_live = true;
        m_z.next_out = m_packed.data();
        m_z.avail_out = uInt(m_packed.size());
        return true;
    }

    bool addRow(const std::uint8_t* rgb, Error& error) override {
        if (!m_live) return error.set(ErrorCode::Unsupported, "Encode: the encoder has failed");
        m_filter.filter(rgb, nullptr, m_row.data());
        m_z.next_in = m_row.data();
        m_z.avail_in = uInt(m_row.size());
        return deflateAll(Z_NO_FLUSH, error);
    }

    bool finish(Error& error) override {
        if (!m_live) return error.set(ErrorCode::Unsupported, "Encode: the encoder has failed");
        if (!deflateAll(Z_FINISH, error)) return false;
        putIdat();
        png::appendChunk(*m_out, png::chunkType("IEND"), nullptr, 0);
        deflateEnd(&m_z);
        m_live = false;
        return true;
    }

    std::uint64_t takeBytes(std::vector<std::uint8_t>& part) override {
        part.clear();
        part.swap(*m_out);
        const std::uint64_t offset = m_taken;
        m_taken += part.size();
        return offset;
    }

private:
    bool deflateAll(int flush, Error& error) {
        for (;;) {
            const int result = deflate(&m_z, flush);
            if (result == Z_STREAM_ERROR) return failed(error);
            if (m_z.avail_out == 0) {
                putIdat();
                continue;
            }
            if (flush == Z_FINISH ? result == Z_STREAM_END : m_z.avail_in == 0) return true;
        }
    }
    void putIdat() {
        const std::size_t size = m_packed.size() - m_z.avail_out;
        if (size) png::appendChunk(*m_out, png::chunkType("IDAT"), m_packed.data(), size);
        m_z.next_out = m_packed.data();
        m_z.avail_out = uInt(m_packed.size());
    }
    bool failed(Error& error) {
        deflateEnd(&m_z);
        m_live = false;
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }

    std::vector<std::uint8_t>* m_out = nullptr;
    RowFilter m_filter;
    std::vector<std::uint8_t> m_row, m_packed;
    z_stream m_z{};
    bool m_live = false;
    std::uint64_t m_taken = 0;
};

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
        if (!appendHead(in, out)) return error.set(ErrorCode::OutOfMemory, "Out of memory");
        for (std::size_t at = 0; at < packed.size(); at += kIdatChunk)
            png::appendChunk(out, png::chunkType("IDAT"), packed.data() + at, std::min(kIdatChunk, packed.size() - at));
        png::appendChunk(out, png::chunkType("IEND"), nullptr, 0);
    } catch (const std::bad_alloc&) {
        out.resize(startSize);
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }
    return true;
}

std::unique_ptr<RowEncoder> pngRowEncoder() { return std::make_unique<PngRowEncoder>(); }

}  // namespace qelvar::kit
