// Sun raster: 1, 8, 24 and 32 bits, standard (BGR), RGB-ordered and
// byte-encoded (RLE) files, with or without an RGB colour map. Rows are
// padded to 16 bits.
#include "engine/kit/codecs/ByteReader.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/DecoderOutput.h"
#include "engine/kit/codecs/InputReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qelvar::kit {

namespace {

constexpr std::uint32_t kMagic = 0x59A66A95;
constexpr std::size_t kHeaderSize = 32;

enum Type : std::uint32_t { kOld = 0, kStandard = 1, kByteEncoded = 2, kRgbOrder = 3 };
enum MapType : std::uint32_t { kNoMap = 0, kRgbMap = 1, kRawMap = 2 };

// Bytes of the picture one after another, raw or byte-encoded: 0x80 n v is
// n + 1 copies of v, 0x80 0 a single 0x80, any other byte itself. Runs may
// cross rows.
template <typename Reader>
class ByteSource {
public:
    ByteSource(Reader& r, bool encoded) : m_r(r), m_encoded(encoded) {}

    bool read(std::uint8_t* out, std::size_t n) {
        if (!m_encoded) {
            const std::uint8_t* p = m_r.take(n);
            if (p) std::memcpy(out, p, n);
            return p != nullptr;
        }
        std::size_t done = 0;
        while (done < n) {
            if (m_left == 0 && !refill()) return false;
            const std::size_t k = std::min<std::size_t>(m_left, n - done);
            std::memset(out + done, m_value, k);
            done += k;
            m_left -= unsigned(k);
        }
        return true;
    }

private:
    bool refill() {
        if (m_r.atEnd()) return false;
        const unsigned b = m_r.u8();
        m_left = 1;
        m_value = std::uint8_t(b);
        if (b != 0x80) return true;
        const unsigned count = m_r.u8();
        if (!m_r.ok()) return false;
        if (count == 0) return true;
        m_left = count + 1;
        m_value = m_r.u8();
        return m_r.ok();
    }

    Reader& m_r;
    bool m_encoded;
    unsigned m_left = 0;
    std::uint8_t m_value = 0;
};

template <typename Reader>
bool decodeFrom(Reader& r, Picture& out, ShrinkRequest* shrink, Error& error) {
    const std::uint32_t magic = r.u32be();
    const std::uint32_t width = r.u32be();
    const std::uint32_t height = r.u32be();
    const std::uint32_t depth = r.u32be();
    r.u32be();  // data length: zero in old files, the rows say it all
    const std::uint32_t type = r.u32be();
    const std::uint32_t mapType = r.u32be();
    const std::uint32_t mapLength = r.u32be();
    if (!r.ok() || magic != kMagic) {
        return error.set(ErrorCode::NotThisFormat, "Not a Sun raster file");
    }
    if (width == 0 || height == 0 || (depth != 1 && depth != 8 && depth != 24 && depth != 32) || type > kRgbOrder ||
        mapType > kRawMap || (mapType == kRgbMap && mapLength % 3 != 0) || r.remaining() < mapLength) {
        return error.set(ErrorCode::Unsupported, "RAS: unsupported or damaged header");
    }
    const int outBpp = depth <= 8 ? int(depth) : 24;
    // A picture whose rows may stream meets the cap only where it is held whole (RowSink).
    if (!(shrink && shrink->stream) && !Picture::fitsMemoryCap(width, height, outBpp)) {
        return error.set(ErrorCode::OverMemoryCap, overMemoryCapText(width, height, outBpp));
    }
    const std::uint64_t rowBytes = (std::uint64_t(width) * depth + 15) / 16 * 2;
    const std::uint64_t available = r.remaining() - mapLength;
    // Three encoded bytes stand for at most 256 picture bytes. Counted a row
    // at a time, so that no size overflows.
    const bool encoded = type == kByteEncoded;
    const std::uint64_t room = encoded ? available / 3 * 256 + available % 3 * 256 / 3 : available;
    if (height > room / rowBytes) {
        return error.set(ErrorCode::Truncated, "RAS: file is truncated");
    }
    // Indexes shrink only once the picture is whole.
    RowSink sink(out, shrink, outBpp == 24);
    if (!sink.start(width, height, outBpp, false, false, error)) return false;

    const std::uint8_t* m = r.take(mapLength);
    if (mapType == kRgbMap && mapLength >= 6 && depth <= 8) {
        // The map holds all reds, then all greens, then all blues.
        const std::size_t entries = std::min<std::size_t>(mapLength / 3, std::size_t(1) << depth);
        std::vector<Rgba> palette(entries);
        for (std::size_t i = 0; i < entries; ++i)
            palette[i] = Rgba{m[i], m[mapLength / 3 + i], m[2 * (mapLength / 3) + i], 255};
        out.setPalette(palette);
    } else if (depth == 1) {
        out.setPalette({Rgba{255, 255, 255, 255}, Rgba{0, 0, 0, 255}});  // set bits are black
    }

    ByteSource<Reader> source(r, encoded);
    std::vector<std::uint8_t> line(rowBytes);
    // 32-bit pixels carry a pad byte first; RGB-ordered files swap red and blue.
    const unsigned step = depth / 8, first = depth == 32 ? 1 : 0;
    const bool rgbOrder = type == kRgbOrder;
    // A stream may want no more rows, or none at all.
    for (std::uint32_t y = 0; y < height && sink.rowsLeft() > 0; ++y, sink.rowsDone(1)) {
        if (!source.read(line.data(), line.size())) {
            out.destroy();
            return error.set(ErrorCode::Truncated, "RAS: file is truncated");
        }
        std::uint8_t* row = sink.row(0);
        if (depth <= 8) {
            std::copy_n(line.data(), Picture::strideFor(width, outBpp), row);
            continue;
        }
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = line.data() + std::size_t(x) * step + first;
            row[3 * x] = rgbOrder ? p[0] : p[2];
            row[3 * x + 1] = p[1];
            row[3 * x + 2] = rgbOrder ? p[2] : p[0];
        }
    }
    return true;
}

}  // namespace

bool decodeRas(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error) {
    ByteReader r(in);
    return decodeFrom(r, out, shrink, error);
}

bool decodeRasInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error) {
    InputReader r(in);
    return decodeFrom(r, out, shrink, error);
}

}  // namespace qelvar::kit
