// Wireless bitmap (WBMP), type 0: a few variable-length integers, then rows
// of 1-bit pixels (1 = white), each padded to a byte.
//
// Its header starts with two zero bytes and nothing else marks it, so the
// decoder insists on sane integers and on a data length that matches the
// size exactly (a few trailing bytes aside).
#include "engine/kit/codecs/ByteReader.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/DecoderOutput.h"
#include "engine/kit/codecs/InputReader.h"

#include <algorithm>

namespace qelvar::kit {

namespace {

constexpr std::size_t kMaxTrailingBytes = 4;

// A multi-byte integer: 7 bits a byte, high bit set on all but the last.
// Refused when padded with leading zero groups or longer than 4 bytes.
template <typename Reader>
bool readMultiByte(Reader& r, std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned b = r.u8();
        if (!r.ok() || (i == 0 && b == 0x80)) return false;
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return false;
}

template <typename Reader>
bool decodeFrom(Reader& r, Picture& out, ShrinkRequest* shrink, Error& error) {
    std::uint32_t type = 0, width = 0, height = 0;
    const bool headerOk = readMultiByte(r, type) && type == 0 && r.u8() == 0 && r.ok() && readMultiByte(r, width) &&
                          readMultiByte(r, height) && width > 0 && height > 0;
    const std::uint64_t rowBytes = (std::uint64_t(width) + 7) / 8;
    const std::uint64_t dataBytes = rowBytes * height;
    if (!headerOk || r.remaining() < dataBytes || r.remaining() - dataBytes > kMaxTrailingBytes) {
        return error.set(ErrorCode::NotThisFormat, "Not a WBMP file");
    }
    // Rows of two colours shrink only once the picture is whole.
    RowSink sink(out, shrink, false);
    if (!sink.start(width, height, 1, false, false, error)) return false;
    out.setPalette({Rgba{0, 0, 0, 255}, Rgba{255, 255, 255, 255}});
    // A stream may want no more rows, or none at all.
    for (std::uint32_t y = 0; y < height && sink.rowsLeft() > 0; ++y, sink.rowsDone(1)) {
        const std::uint8_t* src = r.take(rowBytes);
        // A file that shrank under the read.
        if (!src) {
            out.destroy();
            return error.set(ErrorCode::Truncated, "WBMP: file is truncated");
        }
        std::copy_n(src, rowBytes, sink.row(0));
    }
    return true;
}

}  // namespace

bool decodeWbmp(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error) {
    ByteReader r(in);
    return decodeFrom(r, out, shrink, error);
}

bool decodeWbmpInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error) {
    InputReader r(in);
    return decodeFrom(r, out, shrink, error);
}

}  // namespace qelvar::kit
