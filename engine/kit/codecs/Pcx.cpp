// ZSoft PCX: 1, 2, 4 or 8 bits in one to four planes, raw or RLE: mono,
// CGA and EGA palettes (in the header), 256 colours (palette after the
// pixels), 24-bit RGB and 32-bit RGBA as planes.
//
// PCX has only a one-byte mark, so every header field is checked against
// the values the format defines before anything is decoded. The 256-colour
// palette at the end is read before the rows, so that the rows can go on as
// they come.
#include "engine/kit/codecs/ByteReader.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/DecoderOutput.h"
#include "engine/kit/codecs/InputReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qelvar::kit {

namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kVgaPaletteSize = 769;  // a 0x0C mark, then 256 RGB triples

struct Header {
    unsigned version = 0, encoding = 0, bits = 0, planes = 0;
    std::uint32_t width = 0, height = 0;
    unsigned bytesPerLine = 0;
    unsigned xDpi = 0, yDpi = 0;
    std::uint8_t egaPalette[48] = {};
};

bool validLayout(unsigned bits, unsigned planes) {
    if (bits == 1) return planes >= 1 && planes <= 4;
    if (bits == 2 || bits == 4) return planes == 1;
    if (bits == 8) return planes == 1 || planes == 3 || planes == 4;
    return false;
}

template <typename Reader>
bool readHeader(Reader& r, Header& h) {
    const unsigned manufacturer = r.u8();
    h.version = r.u8();
    h.encoding = r.u8();
    h.bits = r.u8();
    const unsigned xMin = r.u16le(), yMin = r.u16le(), xMax = r.u16le(), yMax = r.u16le();
    h.xDpi = r.u16le();
    h.yDpi = r.u16le();
    if (const std::uint8_t* ega = r.take(sizeof h.egaPalette)) std::memcpy(h.egaPalette, ega, sizeof h.egaPalette);
    r.seek(65);
    h.planes = r.u8();
    h.bytesPerLine = r.u16le();
    if (!r.ok() || manufacturer != 0x0A || h.version == 1 || h.version > 5 || h.encoding > 1) return false;
    if (!validLayout(h.bits, h.planes) || xMax < xMin || yMax < yMin) return false;
    h.width = xMax - xMin + 1;
    h.height = yMax - yMin + 1;
    return h.bytesPerLine >= Picture::strideFor(h.width, int(h.bits));
}

// Bytes of the picture one after another, raw or RLE. RLE runs may cross
// from one line to the next, as some writers let them.
template <typename Reader>
class ByteSource {
public:
    ByteSource(Reader& r, bool rle) : m_r(r), m_rle(rle) {}

    // Fills out; false when the data ends first.
    bool read(std::uint8_t* out, std::size_t n) {
        if (!m_rle) {
            const std::uint8_t* p = m_r.take(n);
            if (p) std::memcpy(out, p, n);
            return p != nullptr;
        }
        std::size_t done = 0;
        while (done < n) {
            if (m_left > 0) {
                const std::size_t k = std::min<std::size_t>(m_left, n - done);
                std::memset(out + done, m_value, k);
                done += k;
                m_left -= unsigned(k);
                continue;
            }
            if (m_r.atEnd()) return false;
            const std::uint8_t b = m_r.u8();
            if (b < 0xC0) {
                out[done++] = b;
                continue;
            }
            // A run: the count in the low 6 bits (zero yields nothing), then the value.
            if (m_r.atEnd()) return false;
            m_left = b & 0x3F;
            m_value = m_r.u8();
        }
        return m_r.ok();
    }

private:
    Reader& m_r;
    bool m_rle;
    unsigned m_left = 0;
    std::uint8_t m_value = 0;
};

std::vector<Rgba> readTriples(const std::uint8_t* p, std::size_t count) {
    std::vector<Rgba> colours(count);
    for (std::size_t i = 0; i < count; ++i) colours[i] = Rgba{p[3 * i], p[3 * i + 1], p[3 * i + 2], 255};
    return colours;
}

template <typename Reader>
bool decodeFrom(Reader& r, Picture& out, ShrinkRequest* shrink, Error& error) {
    Header h;
    if (r.size() <= kHeaderSize || !readHeader(r, h)) {
        return error.set(ErrorCode::NotThisFormat, "Not a PCX file");
    }
    const std::uint64_t lineBytes = std::uint64_t(h.bytesPerLine) * h.planes;
    const std::uint64_t total = lineBytes * h.height;
    const std::uint64_t size = r.size();
    const std::uint64_t available = size - kHeaderSize;
    // Two RLE bytes stand for at most 63 picture bytes.
    if ((h.encoding == 1 && available * 63 < total * 2) || (h.encoding == 0 && available < total)) {
        return error.set(ErrorCode::Truncated, "PCX: file is truncated");
    }
    const bool truecolour = h.bits == 8 && h.planes >= 3;
    const int outBpp = truecolour ? 24 : (h.bits == 8 ? 8 : (h.bits == 1 && h.planes == 1 ? 1 : 4));
    // Indexes shrink only once the picture is whole.
    RowSink sink(out, shrink, outBpp == 24);
    if (!sink.start(h.width, h.height, outBpp, h.planes == 4 && h.bits == 8, false, error, true)) return false;
    out.setResolution(h.xDpi, h.yDpi);

    if (outBpp == 1) {
        out.setPalette({Rgba{0, 0, 0, 255}, Rgba{255, 255, 255, 255}});
    } else if (outBpp == 4) {
        out.setPalette(readTriples(h.egaPalette, 16));
    } else if (outBpp == 8 && size >= kHeaderSize + kVgaPaletteSize) {
        r.seek(size - kVgaPaletteSize);
        const std::uint8_t* vga = r.take(kVgaPaletteSize);
        if (vga && vga[0] == 0x0C) out.setPalette(readTriples(vga + 1, 256));
    }  // else an 8-bit picture without its palette keeps the gray ramp

    r.seek(kHeaderSize);
    ByteSource<Reader> source(r, h.encoding == 1);
    std::vector<std::uint8_t> line(lineBytes);
    const std::uint8_t* plane[4] = {};
    for (unsigned p = 0; p < h.planes; ++p) plane[p] = line.data() + std::size_t(p) * h.bytesPerLine;
    // A stream may want no more rows, or none at all.
    for (std::uint32_t y = 0; y < h.height && sink.rowsLeft() > 0; ++y, sink.rowsDone(1)) {
        if (!source.read(line.data(), line.size())) {
            out.destroy();
            return error.set(ErrorCode::Truncated, "PCX: file is truncated");
        }
        std::uint8_t* row = sink.row(0);
        if (truecolour) {
            std::uint8_t* a = sink.alphaRow(0);
            for (std::uint32_t x = 0; x < h.width; ++x) {
                row[3 * x] = plane[0][x];
                row[3 * x + 1] = plane[1][x];
                row[3 * x + 2] = plane[2][x];
                if (a) a[x] = plane[3][x];
            }
        } else if (h.planes == 1 && int(h.bits) == outBpp) {
            std::copy_n(line.data(), Picture::strideFor(h.width, outBpp), row);
        } else if (h.planes == 1) {  // 2-bit CGA pixels widened to 4 bits
            for (std::uint32_t x = 0; x < h.width; ++x) setIndex(row, x, 4, getIndex(line.data(), x, 2));
        } else {  // EGA: bit x of each plane is one bit of pixel x's index
            for (std::uint32_t x = 0; x < h.width; ++x) {
                unsigned index = 0;
                for (unsigned p = 0; p < h.planes; ++p) index |= getIndex(plane[p], x, 1) << p;
                setIndex(row, x, 4, index);
            }
        }
    }
    sink.settleAlpha(true);
    return true;
}

}  // namespace

bool decodePcx(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error) {
    ByteReader r(in);
    return decodeFrom(r, out, shrink, error);
}

bool decodePcxInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error) {
    InputReader r(in);
    return decodeFrom(r, out, shrink, error);
}

}  // namespace qelvar::kit
