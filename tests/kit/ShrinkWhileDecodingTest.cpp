// Loading with a shrink: decoders that produce rows in order shrink them as
// they come, the others decode whole and shrink after. Either way the result
// must be the whole decode shrunk by qiShrink, to the bit, and a failure the
// same failure.
#include "CodecTestUtils.h"
#include "RefuseAllocations.h"
#include "engine/kit/Io.h"
#include "engine/kit/PixelMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <string>
#include <vector>

namespace qelvar::test {
namespace {

using kit::ErrorCode;
using kit::Format;
using kit::Picture;
using kit::ShrinkSize;

// Noise, so that every box sums different values.
Picture makeNoise(std::uint32_t w, std::uint32_t h, bool withAlpha = false) {
    // Builds a deterministic test picture of the given size, so two calls with the same arguments
    // give the same bytes and a whole decode and a shrinking decode read the same data.
    Picture p;
    // EXPECT rather than ASSERT because the helper returns a value; a failed create is reported
    // and the test goes on with whatever the picture holds.
    EXPECT_TRUE(p.create(w, h, 24, withAlpha)) << p.lastError();
    // The seed lives in the call, so every picture starts the noise from the same state.
    std::uint32_t state = 2024;
    // Advances a 32-bit linear congruential state (unsigned arithmetic wraps modulo 2^32) and
    // returns its top byte, since the low bits of such a generator repeat with short periods.
    auto next = [&] { return std::uint8_t((state = state * 1664525u + 1013904223u) >> 24); };
    for (std::uint32_t y = 0; y < h; ++y) {
        // Fills all stride() bytes of the row, so any padding past the pixels gets noise too.
        for (std::size_t i = 0; i < p.stride(); ++i) p.row(y)[i] = next();
        // With alpha, the next width values go to the alpha row, so colour and alpha draw from one
        // stream row by row.
        if (withAlpha)
            for (std::uint32_t x = 0; x < w; ++x) p.alphaRow(y)[x] = next();
    }
    return p;
}

// Encodes a picture to a file in memory; on failure it reports error.detail and returns whatever
// bytes holds, which the first test then catches as an empty input.
std::vector<std::uint8_t> encoded(const Picture& p, Format format) {
    std::vector<std::uint8_t> bytes;
    kit::Error error;
    EXPECT_TRUE(encode(p, bytes, format, error)) << error.detail;
    return bytes;
}

// One test file: a label for traces, the format handed to the loader, and the raw file bytes.
struct Input {
    std::string name;
    Format format;
    std::vector<std::uint8_t> bytes;
};

// A picture whose alpha plane is all one value but for one pixel (or none).
// Whole, an opaque plane is dropped and any other kept; shrunk, a plane with
// one 254 may well round to opaque everywhere, and must be kept all the same.
Picture flatAlpha(std::uint32_t w, std::uint32_t h, std::uint8_t alpha, bool oneOff) {
    // Colour stays noise from makeNoise; only the alpha plane is overwritten with the flat value.
    Picture p = makeNoise(w, h, true);
    for (std::uint32_t y = 0; y < h; ++y) std::fill_n(p.alphaRow(y), w, alpha);
    // The odd pixel sits at the centre, e.g. row 15, column 22 for 45x31.
    if (oneOff) p.alphaRow(h / 2)[w / 2] = 254;
    return p;
}

// The same BMP file stored top-down: the height negated.
std::vector<std::uint8_t> topDown(std::vector<std::uint8_t> bmp) {
    // Reads the BMP height field at offset 22 as little-endian signed 32 bits; the top byte is
    // widened to uint32 before the 24-bit shift so the shift cannot overflow int.
    std::int32_t height = std::int32_t(bmp[22] | bmp[23] << 8 | bmp[24] << 16 | std::uint32_t(bmp[25]) << 24);
    height = -height;
    // Writes the negated height back little-endian, e.g. 31 (1F 00 00 00) becomes -31 (E1 FF FF
    // FF); the pixel rows stay as they are.
    for (int i = 0; i < 4; ++i) bmp[22 + i] = std::uint8_t(std::uint32_t(height) >> (8 * i));
    return bmp;
}

// Builds every input afresh on each call: generated files, named fixtures, then the table of
// fixture paths below, whose path doubles as the label.
std::vector<Input> inputs() {
    std::vector<Input> list = {
        {"baseline JPEG 97x61", Format::Jpg, encoded(makeNoise(97, 61), Format::Jpg)},
        {"baseline JPEG 1x40", Format::Jpg, encoded(makeNoise(1, 40), Format::Jpg)},
        {"gray JPEG", Format::Jpg, readBytes(fixturePath("jpeg/gray.jpg"))},
        {"CMYK JPEG", Format::Jpg, readBytes(fixturePath("jpeg/cmyk.jpg"))},
        {"upright EXIF JPEG", Format::Jpg, readBytes(fixturePath("orientation/jpeg-1.jpg"))},
        {"BMP 24-bit bottom-up", Format::Bmp, encoded(makeNoise(45, 31), Format::Bmp)},
        {"BMP 24-bit top-down", Format::Bmp, topDown(encoded(makeNoise(45, 31), Format::Bmp))},
        {"BMP 32-bit alpha", Format::Bmp, encoded(makeNoise(45, 31, true), Format::Bmp)},
        {"BMP 32-bit alpha opaque but one pixel", Format::Bmp, encoded(flatAlpha(45, 31, 255, true), Format::Bmp)},
        {"BMP 32-bit opaque alpha", Format::Bmp, encoded(flatAlpha(45, 31, 255, false), Format::Bmp)},
        {"BMP 32-bit zero alpha", Format::Bmp, encoded(flatAlpha(45, 31, 0, false), Format::Bmp)},
        {"PNG RGB", Format::Png, encoded(makeNoise(97, 61), Format::Png)},
        {"PNG RGBA", Format::Png, encoded(makeNoise(45, 31, true), Format::Png)},
        // Decoded whole, then shrunk.
        {"progressive JPEG", Format::Jpg, readBytes(fixturePath("jpeg/progressive.jpg"))},
        {"turned EXIF JPEG", Format::Jpg, readBytes(fixturePath("orientation/jpeg-6.jpg"))},
    };
    // Laid out as a table.
    // clang-format off
    const std::pair<const char*, Format> fixtures[] = {
        {"bmp/rgba32-v5.bmp", Format::Bmp}, {"bmp/rgba32-bi-rgb.bmp", Format::Bmp}, {"bmp/rgb565-v5.bmp", Format::Bmp},
        {"bmp/pal8.bmp", Format::Bmp},      {"bmp/pal4.bmp", Format::Bmp},          {"bmp/pal8-rle.bmp", Format::Bmp},
        {"bmp/gray8.bmp", Format::Bmp},     {"bmp/os2-rgb24.bmp", Format::Bmp},
        {"crashers/bmp/24-bit-under-an-alpha-mask.bmp", Format::Bmp},  // a V5 header's mask, no alpha bytes
        {"pnm/p2.pgm", Format::Pnm},        {"pnm/p3.ppm", Format::Pnm},            {"pnm/p5.pgm", Format::Pnm},
        {"pnm/p5-16bit.pgm", Format::Pnm},  {"pnm/p6.ppm", Format::Pnm},            {"pnm/p6-16bit.ppm", Format::Pnm},
        {"pnm/p7-rgba.pam", Format::Pnm},   {"pnm/p1.pbm", Format::Pnm},            {"pnm/p4.pbm", Format::Pnm},
        {"tiff/rgb8-strips.tif", Format::Tif},       {"tiff/rgb8-planar.tif", Format::Tif},
        {"tiff/rgb16-bigendian.tif", Format::Tif},   {"tiff/gray8.tif", Format::Tif},
        {"tiff/gray4.tif", Format::Tif},             {"tiff/gray16.tif", Format::Tif},
        {"tiff/gray1-group4.tif", Format::Tif},      {"tiff/float32-gray.tif", Format::Tif},
        {"tiff/cmyk8.tif", Format::Tif},             {"tiff/palette8.tif", Format::Tif},
        {"tiff/rgba-associated.tif", Format::Tif},   {"tiff/rgba-unassociated.tif", Format::Tif},
        {"tiff/dpi-cm.tif", Format::Tif},            {"tiff/multipage.tif", Format::Tif},
        {"tiff/rgb8-tiled-deflate.tif", Format::Tif}, {"tiff/orientation4.tif", Format::Tif},
        {"tiff/orientation6.tif", Format::Tif},      {"tiff/ycbcr-jpeg.tif", Format::Tif},
        {"tiff/truncated.tif", Format::Tif},
        {"png/gray4_trns.png", Format::Png},         {"png/gray_alpha.png", Format::Png},
        {"png/rgb16.png", Format::Png},              {"png/palette_trns.png", Format::Png},
        {"png/interlaced_pal2.png", Format::Png},    {"png/interlaced_rgba.png", Format::Png},
        {"orientation/png-8.png", Format::Png},
    };
    // clang-format on
    for (const auto& [file, format] : fixtures) list.push_back({file, format, readBytes(fixturePath(file))});
    // Each test calls inputs() again, so all encodes and file reads repeat per test.
    return list;
}

// A named rule that turns the decoded width and height into the requested size; it is handed on as
// kit::ShrinkTo. The tests below pick entries by index: 1 is two thirds by three sevenths, 6 is
// one pixel.
struct Target {
    const char* name;
    // Examples: two thirds by three sevenths makes 97x61 into max(1, 194/3)=64 by max(1,
    // 183/7)=26, and 1x40 into 1x17 because 2/3 of 1 is 0 and max lifts it to 1; width only on a
    // 1-wide picture gives the same size.
    std::function<ShrinkSize(std::uint32_t, std::uint32_t)> size;
};

// Laid out as a table.
// clang-format off
const Target kTargets[] = {
    {"half", [](std::uint32_t w, std::uint32_t h) { return ShrinkSize{(w + 1) / 2, (h + 1) / 2}; }},
    {"two thirds by three sevenths",
     [](std::uint32_t w, std::uint32_t h) { return ShrinkSize{std::max(1u, w * 2 / 3), std::max(1u, h * 3 / 7)}; }},
    {"width only", [](std::uint32_t w, std::uint32_t h) { return ShrinkSize{std::max(1u, w - 1), h}; }},
    {"height only", [](std::uint32_t w, std::uint32_t h) { return ShrinkSize{w, std::max(1u, h - 3)}; }},
    {"one row", [](std::uint32_t w, std::uint32_t) { return ShrinkSize{w, 1}; }},
    {"one column", [](std::uint32_t, std::uint32_t h) { return ShrinkSize{1, h}; }},
    {"one pixel", [](std::uint32_t, std::uint32_t) { return ShrinkSize{1, 1}; }},
    {"same size", [](std::uint32_t w, std::uint32_t h) { return ShrinkSize{w, h}; }},
    {"larger", [](std::uint32_t w, std::uint32_t h) { return ShrinkSize{w + 1, h}; }},
    {"empty", [](std::uint32_t w, std::uint32_t) { return ShrinkSize{w, 0}; }},
};
// clang-format on

::testing::AssertionResult samePicture(const Picture& want, const Picture& got) {
    // Checks size, depth and alpha flag first, so the row loop below can read rows of got of the
    // same length as those of want.
    if (want.width() != got.width() || want.height() != got.height() || want.bpp() != got.bpp() ||
        want.hasAlpha() != got.hasAlpha())
        return ::testing::AssertionFailure() << "expected " << want.width() << "x" << want.height() << "x" << want.bpp()
                                             << (want.hasAlpha() ? "+alpha" : "") << ", got " << got.width() << "x"
                                             << got.height() << "x" << got.bpp() << (got.hasAlpha() ? "+alpha" : "");
    if (want.palette() != got.palette()) return ::testing::AssertionFailure() << "palettes differ";
    if (want.xDpi() != got.xDpi() || want.yDpi() != got.yDpi()) return ::testing::AssertionFailure() << "dpi differ";
    // Profiles match when both are absent, or both present with equal contents; got is
    // dereferenced only after the first test has shown it is present whenever want's is.
    if ((want.iccProfile() == nullptr) != (got.iccProfile() == nullptr) ||
        (want.iccProfile() && *want.iccProfile() != *got.iccProfile()))
        return ::testing::AssertionFailure() << "colour profiles differ";
    // Compares strideFor(width, bpp) bytes per row, worked out from want; got has the same width
    // and bpp by the check above.
    const std::size_t rowBytes = Picture::strideFor(want.width(), want.bpp());
    for (std::uint32_t y = 0; y < want.height(); ++y) {
        if (!std::equal(want.row(y), want.row(y) + rowBytes, got.row(y)))
            return ::testing::AssertionFailure() << "row " << y << " differs";
        // The alpha plane holds one byte per pixel, so width bytes are compared.
        if (want.hasAlpha() && !std::equal(want.alphaRow(y), want.alphaRow(y) + want.width(), got.alphaRow(y)))
            return ::testing::AssertionFailure() << "alpha row " << y << " differs";
    }
    // Stops at the first difference found, so the message names only the first differing row.
    return ::testing::AssertionSuccess();
}

// What a load with a shrink must give: the whole decode, shrunk when the
// size differs, as the cutting engine did before the decoders shrank.
void expectLikeWholeThenShrunk(const Input& input, const kit::ShrinkTo& shrinkTo) {
    // The reference is a load without a shrink rule, then qiShrink only when the rule asks for
    // another size, because a same-size request must leave the decode untouched.
    Picture want;
    bool wantOk = loadFromMemory(want, input.bytes.data(), input.bytes.size(), input.format);
    if (wantOk) {
        const ShrinkSize size = shrinkTo(want.width(), want.height());
        // A failing qiShrink (as the empty target may make it) turns the reference into a failure,
        // which the shrinking load must then match.
        if (!(size == ShrinkSize{want.width(), want.height()})) wantOk = want.qiShrink(size.width, size.height);
    }
    Picture got;
    // The overload taking shrinkTo is the path under test; everything else is the same as for the
    // reference load.
    const bool gotOk = loadFromMemory(got, input.bytes.data(), input.bytes.size(), shrinkTo, input.format);
    // ASSERT so a mismatch stops here instead of comparing a failed picture with a good one.
    ASSERT_EQ(gotOk, wantOk) << got.lastError();
    // Both failed: the code and message must be the same, and the failed load must not leave a
    // picture behind.
    if (!wantOk) {
        EXPECT_EQ(got.error().code, want.error().code);
        EXPECT_EQ(got.lastError(), want.lastError());
        EXPECT_FALSE(got.isValid());
        return;
    }
    // Both succeeded: the shrunk result must equal the reference bit for bit, including palette,
    // dpi and colour profile.
    EXPECT_TRUE(samePicture(want, got));
}

// Crosses every input with every target, so each decoder meets halving, uneven ratios, one axis
// only, single rows and columns, same size, a larger size and a zero height.
TEST(ShrinkWhileDecoding, GivesTheWholeDecodeShrunkForEverySize) {
    for (const Input& input : inputs()) {
        // ASSERT stops the test on a file that failed to read or encode, which would otherwise
        // pass every comparison as two equal failures.
        ASSERT_FALSE(input.bytes.empty()) << input.name;
        for (const Target& target : kTargets) {
            // Labels each failure with the input and target it came from.
            SCOPED_TRACE(input.name + ", " + target.name);
            expectLikeWholeThenShrunk(input, target.size);
        }
    }
}

// Format::Unknown sends both loads through detection; the shrinking load must detect the same
// decoder and give the same result.
TEST(ShrinkWhileDecoding, UnnamedFilesAreFoundAsWithoutShrink) {
    for (const Input& input : inputs()) {
        SCOPED_TRACE(input.name);
        expectLikeWholeThenShrunk({input.name, Format::Unknown, input.bytes}, kTargets[1].size);
    }
}

// Cuts each file to half its length, 200 bytes and 20 bytes; min keeps a file shorter than the cut
// whole, e.g. a 150-byte file is tried at 75, 150 and 20 bytes.
TEST(ShrinkWhileDecoding, TruncatedFilesFailOrSucceedAsWhole) {
    for (const Input& input : inputs()) {
        for (const std::size_t keep : {input.bytes.size() / 2, std::size_t(200), std::size_t(20)}) {
            SCOPED_TRACE(input.name + ", " + std::to_string(keep) + " bytes");
            const Input cut{input.name,
                            input.format,
                            {input.bytes.begin(), input.bytes.begin() + std::min(keep, input.bytes.size())}};
            // A cut file may still decode or may fail; either way the shrinking load must do the
            // same as the whole load.
            expectLikeWholeThenShrunk(cut, kTargets[1].size);
        }
    }
}

// Sets a baseline JPEG's frame size (SOF0: height, then width).
void setJpegSize(std::vector<std::uint8_t>& jpg, std::uint16_t w, std::uint16_t h) {
    // Takes the first FF C0 in the bytes as the SOF0 marker; after it come a 2-byte length and a
    // precision byte, then height and width big-endian at offsets 5 to 8. The bound i + 9 < size
    // keeps those writes inside the buffer.
    for (std::size_t i = 0; i + 9 < jpg.size(); ++i)
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
            jpg[i + 5] = std::uint8_t(h >> 8);
            jpg[i + 6] = std::uint8_t(h);
            jpg[i + 7] = std::uint8_t(w >> 8);
            jpg[i + 8] = std::uint8_t(w);
            return;
        }
    // Reached only when no FF C0 pair exists.
    ADD_FAILURE() << "no SOF0";
}

// The header claims 65000x65000 over 64x64 worth of data; even with a one-pixel target the load
// must fail with OverMemoryCap, so the cap is applied to the declared size and not to the shrunk
// one.
TEST(ShrinkWhileDecoding, APictureOverTheCapIsRefusedEvenShrunk) {
    std::vector<std::uint8_t> jpg = encoded(makeNoise(64, 64), Format::Jpg);
    setJpegSize(jpg, 65000, 65000);
    Picture p;
    EXPECT_FALSE(loadFromMemory(p, jpg.data(), jpg.size(), kTargets[6].size, Format::Jpg));
    EXPECT_EQ(p.error().code, ErrorCode::OverMemoryCap);
    EXPECT_FALSE(p.isValid());
}

// A 1200x900 picture takes stride times height bytes, e.g. 3600 x 900 = 3,240,000 at 3 bytes a
// pixel; the limit is a quarter of that, while the 300x225 result needs far less.
TEST(ShrinkWhileDecoding, NeverHoldsTheFullSizePicture) {
    const Picture source = makeNoise(1200, 900);
    const std::size_t fullBytes = source.stride() * source.height();
    const std::vector<std::uint8_t> jpg = encoded(source, Format::Jpg);
    const auto quarter = [](std::uint32_t w, std::uint32_t h) { return ShrinkSize{w / 4, h / 4}; };
    kit::releaseKeptPixelBytes();  // a kept buffer of the full size would hide an allocation
    // The refusal lasts until the end of the test, so it covers both loads below.
    RefuseAllocationsAbove refuse(fullBytes / 4);
    Picture shrunk;
    EXPECT_TRUE(loadFromMemory(shrunk, jpg.data(), jpg.size(), quarter, Format::Jpg)) << shrunk.lastError();
    // 1200 / 4 = 300.
    EXPECT_EQ(shrunk.width(), 300u);
    // The same limit stops the whole decode, which holds the full-size picture.
    Picture whole;
    // The limit must also be tight enough to stop a decode that holds the full picture; without
    // this check the first load could pass even if it held the full-size picture.
    EXPECT_FALSE(loadFromMemory(whole, jpg.data(), jpg.size(), Format::Jpg));
    EXPECT_EQ(whole.error().code, ErrorCode::OutOfMemory);
}

// Halving 400x300 asks for a 200x150 picture, far above the 1000-byte limit, so the allocation of
// the shrunk picture itself is refused.
TEST(ShrinkWhileDecoding, MemoryRefusedForTheShrunkPictureIsOutOfMemory) {
    const std::vector<std::uint8_t> jpg = encoded(makeNoise(400, 300), Format::Jpg);
    const auto half = [](std::uint32_t w, std::uint32_t h) { return ShrinkSize{w / 2, h / 2}; };
    kit::releaseKeptPixelBytes();
    RefuseAllocationsAbove refuse(1000);
    Picture p;
    EXPECT_FALSE(loadFromMemory(p, jpg.data(), jpg.size(), half, Format::Jpg));
    // Failing to allocate the shrunk picture must come out as OutOfMemory, like a failed full-size
    // allocation, and leave the picture invalid.
    EXPECT_EQ(p.error().code, ErrorCode::OutOfMemory);
    EXPECT_FALSE(p.isValid());
}

}  // namespace
}  // namespace qelvar::test
