// Netpbm: PBM, PGM and PPM in their ASCII (P1, P2, P3) and binary (P4, P5,
// P6) forms, and PAM (P7) with 1 to 4 channels. Samples up to 65535 are
// scaled to 8 bits.
#include "engine/kit/codecs/ByteReader.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/DecoderOutput.h"
#include "engine/kit/codecs/InputReader.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qelvar::kit {

namespace {

constexpr std::uint32_t kMaxDimension = 0xFFFFFFFFu;

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

template <typename Reader>
void skipSpaceAndComments(Reader& r) {
    for (;;) {
        const int c = r.peek();
        if (c == '#') {
            while (r.peek() != -1 && r.peek() != '\n' && r.peek() != '\r') r.u8();
        } else if (isSpace(c)) {
            r.u8();
        } else {
            return;
        }
    }
}

// A decimal number that ends at white space, a comment or the end of data.
template <typename Reader>
bool readNumber(Reader& r, std::uint32_t limit, std::uint32_t& value) {
    skipSpaceAndComments(r);
    if (!isDigit(r.peek())) return false;
    std::uint64_t v = 0;
    while (isDigit(r.peek())) {
        v = v * 10 + unsigned(r.u8() - '0');
        if (v > limit) return false;
    }
    const int next = r.peek();
    if (next != -1 && next != '#' && !isSpace(next)) return false;
    value = std::uint32_t(v);
    return true;
}

template <typename Reader>
std::string readWord(Reader& r) {
    skipSpaceAndComments(r);
    std::string word;
    while (r.peek() != -1 && !isSpace(r.peek()) && word.size() < 16) word += char(r.u8());
    return word;
}

struct Header {
    int kind = 0;  // 1 to 7, from the magic number
    std::uint32_t width = 0, height = 0;
    std::uint32_t maxValue = 1;
    unsigned channels = 1;
    bool ascii() const { return kind <= 3; }
    bool bitmap() const { return kind == 1 || kind == 4; }
};

template <typename Reader>
bool readPamHeader(Reader& r, Header& h) {
    bool haveWidth = false, haveHeight = false, haveDepth = false, haveMax = false;
    for (;;) {
        const std::string word = readWord(r);
        if (word == "ENDHDR") break;
        if (word == "TUPLTYPE") {
            while (r.peek() != -1 && r.peek() != '\n') r.u8();
            continue;
        }
        std::uint32_t v = 0;
        if (!readNumber(r, kMaxDimension, v)) return false;
        if (word == "WIDTH")
            h.width = v, haveWidth = true;
        else if (word == "HEIGHT")
            h.height = v, haveHeight = true;
        else if (word == "DEPTH")
            h.channels = v, haveDepth = true;
        else if (word == "MAXVAL")
            h.maxValue = v, haveMax = true;
        else
            return false;
    }
    // The raster starts after the end of the ENDHDR line.
    while (r.peek() != -1 && r.peek() != '\n') {
        if (!isSpace(r.peek())) return false;
        r.u8();
    }
    r.u8();
    return r.ok() && haveWidth && haveHeight && haveDepth && haveMax && h.channels >= 1 && h.channels <= 4;
}

template <typename Reader>
bool readHeader(Reader& r, Header& h) {
    if (r.u8() != 'P') return false;
    h.kind = r.u8() - '0';
    if (!r.ok() || h.kind < 1 || h.kind > 7) return false;
    if (h.kind == 7) {
        if (!readPamHeader(r, h)) return false;
    } else {
        h.channels = (h.kind == 3 || h.kind == 6) ? 3 : 1;
        if (!readNumber(r, kMaxDimension, h.width) || !readNumber(r, kMaxDimension, h.height)) return false;
        if (!h.bitmap() && !readNumber(r, 0xFFFFFFFFu, h.maxValue)) return false;
        // Exactly one white space character separates the header from binary data.
        if (!isSpace(r.u8())) return false;
    }
    return r.ok() && h.width > 0 && h.height > 0 && h.maxValue >= 1 && h.maxValue <= 65535;
}

// The samples one after another, from text or from 1- or 2-byte big-endian
// binary values. False when the data ends or holds something else.
template <typename Reader>
class SampleReader {
public:
    SampleReader(Reader& r, const Header& h) : m_r(r), m_h(h) {}

    // Before each row of `count` samples: binary rows are taken whole.
    bool startRow(std::uint64_t count) {
        if (m_h.ascii()) return true;
        m_at = m_r.take(count * (m_h.maxValue > 255 ? 2 : 1));
        return m_at != nullptr;
    }

    bool next(std::uint32_t& v) {
        if (m_h.kind == 1) {  // digits need no space between them
            skipSpaceAndComments(m_r);
            const int c = m_r.u8();
            v = unsigned(c - '0');
            return m_r.ok() && (c == '0' || c == '1');
        }
        if (m_h.ascii()) return readNumber(m_r, m_h.maxValue, v);
        if (m_h.maxValue > 255) {
            v = std::uint32_t(m_at[0]) << 8 | m_at[1];
            m_at += 2;
        } else {
            v = *m_at++;
        }
        return true;
    }

private:
    Reader& m_r;
    const Header& m_h;
    const std::uint8_t* m_at = nullptr;  // the binary row's next sample
};

template <typename Reader>
bool decodeBitmapRows(Reader& r, const Header& h, Picture& out) {
    if (h.kind == 4) {
        const std::size_t rowBytes = out.stride();
        for (std::uint32_t y = 0; y < h.height; ++y) {
            const std::uint8_t* row = r.take(rowBytes);
            if (!row) return false;  // a file that shrank under the read
            std::copy_n(row, rowBytes, out.row(y));
        }
        return true;
    }
    SampleReader<Reader> samples(r, h);
    for (std::uint32_t y = 0; y < h.height; ++y) {
        if (!samples.startRow(h.width)) return false;
        for (std::uint32_t x = 0; x < h.width; ++x) {
            std::uint32_t v;
            if (!samples.next(v)) return false;
            setIndex(out.row(y), x, 1, v);
        }
    }
    return true;
}

template <typename Reader>
bool decodeSampleRows(Reader& r, const Header& h, RowSink& sink) {
    SampleReader<Reader> samples(r, h);
    const bool gray = h.channels <= 2;
    const bool alpha = h.channels == 2 || h.channels == 4;
    // The common case, 8-bit gray or RGB samples, is the picture's own rows.
    const bool asStored = !h.ascii() && h.maxValue == 255 && !alpha;
    // A stream may want no more rows, or none at all.
    for (std::uint32_t y = 0; y < h.height && sink.rowsLeft() > 0; ++y) {
        if (asStored) {
            const std::size_t rowBytes = std::size_t(h.width) * h.channels;
            const std::uint8_t* src = r.take(rowBytes);
            if (!src) return false;
            std::memcpy(sink.row(0), src, rowBytes);
            sink.rowsDone(1);
            continue;
        }
        if (!samples.startRow(std::uint64_t(h.width) * h.channels)) return false;
        std::uint8_t* row = sink.row(0);
        std::uint8_t* a = sink.alphaRow(0);
        for (std::uint32_t x = 0; x < h.width; ++x) {
            std::uint32_t v[4] = {};
            for (unsigned c = 0; c < h.channels; ++c)
                if (!samples.next(v[c])) return false;
            if (gray) {
                row[x] = scaleTo8(v[0], h.maxValue);
            } else {
                for (unsigned c = 0; c < 3; ++c) row[3 * x + c] = scaleTo8(v[c], h.maxValue);
            }
            if (alpha) a[x] = scaleTo8(v[h.channels - 1], h.maxValue);
        }
        sink.rowsDone(1);
    }
    return true;
}

template <typename Reader>
bool decodeFrom(Reader& r, Picture& out, ShrinkRequest* shrink, Error& error) {
    Header h;
    if (!readHeader(r, h)) {
        return error.set(ErrorCode::NotThisFormat, "Not a PNM file");
    }
    const int bpp = h.bitmap() ? 1 : (h.channels <= 2 ? 8 : 24);
    // Bitmaps are held whole; the others may stream, and meet the cap only
    // where they are held whole (RowSink).
    if (h.bitmap() && !Picture::fitsMemoryCap(h.width, h.height, bpp)) {
        return error.set(ErrorCode::OverMemoryCap, overMemoryCapText(h.width, h.height, bpp));
    }
    // Each text sample takes at least one byte, so nothing is allocated for
    // data that the file cannot hold. Counted a row at a time, so that no
    // size overflows.
    std::uint64_t rowLeast = std::uint64_t(h.width) * h.channels;
    if (h.kind == 4)
        rowLeast = Picture::strideFor(h.width, 1);
    else if (!h.ascii() && h.maxValue > 255)
        rowLeast *= 2;
    if (rowLeast != 0 && h.height > r.remaining() / rowLeast) {
        return error.set(ErrorCode::Truncated, "PNM: file is truncated");
    }
    // Bitmaps keep their two-colour palette and are shrunk, if at all, whole.
    RowSink sink(out, h.bitmap() ? nullptr : shrink);
    if (!sink.start(h.width, h.height, bpp, h.channels == 2 || h.channels == 4, false, error)) return false;
    if (h.bitmap()) out.setPalette({Rgba{255, 255, 255, 255}, Rgba{0, 0, 0, 255}});

    const bool ok = h.bitmap() ? decodeBitmapRows(r, h, out) : decodeSampleRows(r, h, sink);
    if (!ok) {
        out.destroy();
        return error.set(ErrorCode::Corrupt, "PNM: bad or missing samples");
    }
    sink.settleAlpha(false);
    return true;
}

}  // namespace

bool decodePnm(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error) {
    ByteReader r(in);
    return decodeFrom(r, out, shrink, error);
}

bool decodePnmInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error) {
    InputReader r(in);
    return decodeFrom(r, out, shrink, error);
}

}  // namespace qelvar::kit
