// One libFuzzer target per decoder of the kit, and one for the whole
// load-from-memory path that offers a file of unknown format to every decoder
// in turn. The build compiles this file once per target with
// QELVAR_FUZZ_FORMAT set to a kit::Format name (Unknown for the whole path).
//
// A decoded picture is checked against the kit's rules and read back, so that
// a decoder which announces more rows, a wider stride or a longer palette than
// it allocated shows up under AddressSanitizer even when the decoder itself
// never touches them. Every input is then loaded once more with a shrink,
// which decoders that produce rows in order do while decoding: the result
// must be the whole picture shrunk afterwards, pixel for pixel, and a file
// that fails one way must fail the other. (For the other decoders a
// shrinking load is that very shrink after the whole decode, so their
// targets spend no time on it.) The same decoders are asked once more to
// hand their rows to a stream, as a picture too large to hold is cut: the
// rows they hand must be the whole picture's, each once. Those that read
// files in blocks read each input from blocks too, to the same picture.
#include "engine/kit/Picture.h"
#include "engine/kit/Io.h"
#include "engine/kit/codecs/Codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef QELVAR_FUZZ_FORMAT
#error "QELVAR_FUZZ_FORMAT must name a kit::Format"
#endif

namespace {

using qelvar::kit::Picture;

void require(bool condition) {
    if (!condition) std::abort();
}

void readBack(const Picture& picture) {
    const int bpp = picture.bpp();
    require(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24);
    require(picture.stride() == Picture::strideFor(picture.width(), bpp));
    require(Picture::fitsMemoryCap(picture.width(), picture.height(), bpp));
    if (bpp < 24) require(picture.palette().size() == std::size_t(1) << bpp);

    // The first and last byte of every row are enough for AddressSanitizer to
    // see a buffer shorter than the picture claims; reading every byte would
    // only slow the fuzzer down on large pictures.
    unsigned sum = 0;
    for (std::uint32_t y = 0; y < picture.height(); ++y) {
        const std::uint8_t* row = picture.row(y);
        sum += row[0] + row[picture.stride() - 1];
        if (const std::uint8_t* alpha = picture.alphaRow(y)) sum += alpha[0] + alpha[picture.width() - 1];
    }
    for (const auto& c : picture.palette()) sum += c.r + c.g + c.b + c.a;
    // Keeps the loops from being optimised away.
    volatile unsigned sink = sum;
    (void)sink;
}

bool samePixels(const Picture& a, const Picture& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.bpp() != b.bpp() || a.hasAlpha() != b.hasAlpha() ||
        a.palette() != b.palette())
        return false;
    const std::size_t rowBytes = (std::size_t(a.width()) * a.bpp() + 7) / 8;
    for (std::uint32_t y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.row(y), b.row(y), rowBytes) != 0) return false;
        if (a.hasAlpha() && std::memcmp(a.alphaRow(y), b.alphaRow(y), a.width()) != 0) return false;
    }
    return true;
}

// Two thirds of each side, rounded up: not a whole factor, so boxes of two
// sizes alternate.
qelvar::kit::ShrinkSize twoThirds(std::uint32_t width, std::uint32_t height) {
    return {width - width / 3, height - height / 3};
}

// The check costs a shrink of every pixel twice over, which on the larger
// pictures the cap allows was most of a target's time (a fifth of the inputs
// a second). Rows, bands of 16 and boxes take the same paths at any size past
// a few bands, so pictures over 64 x 64 pixels are left to the whole decode.
constexpr std::uint64_t kMostPixelsShrunk = 4096;

void checkShrinkingLoad(const std::uint8_t* data, std::size_t size, const Picture* whole) {
    if (whole && std::uint64_t(whole->width()) * whole->height() > kMostPixelsShrunk) return;
    Picture shrunk;
    const bool loaded = loadFromMemory(shrunk, data, size, twoThirds, qelvar::kit::Format::QELVAR_FUZZ_FORMAT);
    if (!whole) {
        require(!loaded);
        return;
    }
    Picture expected(*whole);
    const qelvar::kit::ShrinkSize to = twoThirds(whole->width(), whole->height());
    // A shrink refused for want of memory says nothing about the decoder.
    if (!expected.isValid() || !expected.qiShrink(to.width, to.height)) return;
    require(loaded);
    readBack(shrunk);
    require(samePixels(shrunk, expected));
}

// Takes the rows as a cut of a picture too large to hold does, and checks
// each against the whole decode's row.
class CompareStreamedRows final : public qelvar::kit::RowStream {
public:
    explicit CompareStreamedRows(const Picture& whole) : m_whole(whole), m_seen(whole.height(), false) {}
    Answer begin(const Layout& layout) override {
        require(layout.width == m_whole.width() && layout.height == m_whole.height());
        m_bpp = layout.bpp;
        return Answer::Stream;
    }
    bool row(std::uint32_t y, const qelvar::kit::PictureView& row) override {
        require(y < m_whole.height() && !m_seen[y]);
        m_seen[y] = true;
        ++rows;
        // A stream sees the alpha plane the picture settles afterwards, and
        // the depth it was decoded at: the colours are compared where the
        // depths agree.
        if (m_bpp == m_whole.bpp())
            require(std::memcmp(row.pixels, m_whole.row(y), (std::size_t(m_whole.width()) * m_bpp + 7) / 8) == 0);
        if (m_whole.hasAlpha() && row.alpha) require(std::memcmp(row.alpha, m_whole.alphaRow(y), m_whole.width()) == 0);
        return true;
    }
    std::uint32_t rows = 0;

private:
    const Picture& m_whole;
    std::vector<bool> m_seen;
    int m_bpp = 24;
};

void checkStreamedLoad(const std::uint8_t* data, std::size_t size, const Picture& whole) {
    if (std::uint64_t(whole.width()) * whole.height() > kMostPixelsShrunk) return;
    CompareStreamedRows stream(whole);
    qelvar::kit::ShrinkRequest request;
    request.stream = &stream;
    Picture ignored;
    const bool loaded = loadFromMemory(ignored, data, size, request, qelvar::kit::Format::QELVAR_FUZZ_FORMAT);
    // A decoder that holds the picture gives it whole, as before.
    if (!request.streamed) return;
    require(loaded && stream.rows == whole.height());
}

// A decoder that reads files in blocks must read the same picture from
// blocks as from memory, and fail where that fails.
void checkBlockRead(const std::uint8_t* data, std::size_t size, const Picture* whole) {
    static const qelvar::kit::CodecEntry* codec = qelvar::kit::findCodec(qelvar::kit::Format::QELVAR_FUZZ_FORMAT);
    if (!codec || !codec->decodeInput) return;
    if (whole && std::uint64_t(whole->width()) * whole->height() > kMostPixelsShrunk) return;
    qelvar::kit::MemoryInput input(data, size);
    Picture read;
    qelvar::kit::Error error;
    const bool loaded = codec->decodeInput(input, read, nullptr, error);
    require(loaded == (whole != nullptr));
    if (whole) require(samePixels(read, *whole));
}

bool shrinksWhileDecoding(qelvar::kit::Format format) {
    if (format == qelvar::kit::Format::Unknown) return true;  // any decoder may answer
    const qelvar::kit::CodecEntry* codec = qelvar::kit::findCodec(format);
    return codec && codec->decodeShrinking;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr auto format = qelvar::kit::Format::QELVAR_FUZZ_FORMAT;
    static const bool checkShrink = shrinksWhileDecoding(format);
    Picture picture;
    if (loadFromMemory(picture, data, size, format)) {
        readBack(picture);
        if (checkShrink) {
            checkShrinkingLoad(data, size, &picture);
            checkStreamedLoad(data, size, picture);
        }
        checkBlockRead(data, size, &picture);
    } else {
        require(!picture.isValid());
        require(!picture.lastError().empty());
        if (checkShrink) checkShrinkingLoad(data, size, nullptr);
        checkBlockRead(data, size, nullptr);
    }
    return 0;
}
