// PGX, the one-component gray format of the JPEG 2000 conformance tests:
// "PG ML|LM [+|-] depth width height" and a line end, then one sample per
// pixel of 1 to 16 bits, in one byte (up to 8 bits) or two bytes in the
// stated order (ML big-endian, LM little-endian). Signed samples are shifted
// to start at zero, then scaled to 8 bits.
#include "engine/kit/codecs/ByteReader.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/DecoderOutput.h"
#include "engine/kit/codecs/InputReader.h"

namespace qelvar::kit {

namespace {

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

template <typename Reader>
unsigned skipSpace(Reader& r) {
    unsigned n = 0;
    for (; isSpace(r.peek()); ++n) r.u8();
    return n;
}

template <typename Reader>
bool readNumber(Reader& r, std::uint32_t& value) {
    if (r.peek() < '0' || r.peek() > '9') return false;
    std::uint64_t v = 0;
    while (r.peek() >= '0' && r.peek() <= '9') {
        v = v * 10 + unsigned(r.u8() - '0');
        if (v > 0xFFFFFFFFu) return false;
    }
    value = std::uint32_t(v);
    return true;
}

struct Header {
    bool bigEndian = true;
    bool isSigned = false;
    std::uint32_t depth = 0, width = 0, height = 0;
};

template <typename Reader>
bool readHeader(Reader& r, Header& h) {
    if (r.u8() != 'P' || r.u8() != 'G' || skipSpace(r) == 0) return false;
    const int a = r.u8(), b = r.u8();
    if (a == 'M' && b == 'L')
        h.bigEndian = true;
    else if (a == 'L' && b == 'M')
        h.bigEndian = false;
    else
        return false;
    skipSpace(r);
    if (r.peek() == '+' || r.peek() == '-') {
        h.isSigned = r.u8() == '-';
        skipSpace(r);
    }
    if (!readNumber(r, h.depth) || skipSpace(r) == 0 || !readNumber(r, h.width) || skipSpace(r) == 0) return false;
    if (!readNumber(r, h.height)) return false;
    // One line end (LF, CR or CR LF) and the samples begin.
    const int end = r.u8();
    if (end == '\r' && r.peek() == '\n') r.u8();
    return r.ok() && isSpace(end) && h.depth >= 1 && h.depth <= 16 && h.width > 0 && h.height > 0;
}

template <typename Reader>
bool decodeFrom(Reader& r, Picture& out, ShrinkRequest* shrink, Error& error) {
    Header h;
    if (!readHeader(r, h)) {
        return error.set(ErrorCode::NotThisFormat, "Not a PGX file");
    }
    // A picture whose rows may stream meets the cap only where it is held whole (RowSink).
    if (!(shrink && shrink->stream) && !Picture::fitsMemoryCap(h.width, h.height, 8)) {
        return error.set(ErrorCode::OverMemoryCap, overMemoryCapText(h.width, h.height, 8));
    }
    const unsigned sampleBytes = h.depth <= 8 ? 1 : 2;
    const std::uint64_t rowBytes = std::uint64_t(h.width) * sampleBytes;
    if (h.height > r.remaining() / rowBytes) {
        return error.set(ErrorCode::Truncated, "PGX: file is truncated");
    }
    RowSink sink(out, shrink);
    if (!sink.start(h.width, h.height, 8, false, false, error)) return false;
    const std::uint32_t mask = (1u << h.depth) - 1;
    const std::uint32_t half = 1u << (h.depth - 1);
    // A stream may want no more rows, or none at all.
    for (std::uint32_t y = 0; y < h.height && sink.rowsLeft() > 0; ++y, sink.rowsDone(1)) {
        const std::uint8_t* src = r.take(rowBytes);
        // A file that shrank under the read.
        if (!src) {
            out.destroy();
            return error.set(ErrorCode::Truncated, "PGX: file is truncated");
        }
        std::uint8_t* row = sink.row(0);
        for (std::uint32_t x = 0; x < h.width; ++x, src += sampleBytes) {
            std::uint32_t v = sampleBytes == 1 ? src[0] : h.bigEndian ? src[0] << 8 | src[1] : src[1] << 8 | src[0];
            v &= mask;
            // Two's complement in `depth` bits, moved up by half the range: -half becomes 0.
            if (h.isSigned) v = (v + half) & mask;
            row[x] = scaleTo8(v, mask);
        }
    }
    return true;
}

}  // namespace

bool decodePgx(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error) {
    ByteReader r(in);
    return decodeFrom(r, out, shrink, error);
}

bool decodePgxInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error) {
    InputReader r(in);
    return decodeFrom(r, out, shrink, error);
}

}  // namespace qelvar::kit
