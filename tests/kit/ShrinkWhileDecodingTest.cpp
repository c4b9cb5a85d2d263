// Loading with a shrink: decoders that produce rows in order shrink them as
// they come, the others decode whole and shrink after. Either way the result
// must be the whole decode shrunk by qiShrink, to the bit, and a failure the
// same failure.
#include "CodecTestUtils.h"
#include "RefuseAllocations.h"
#include "engine/kit/Io.h"
#include "engine/kit/PixelMemory.h"

#include <gtest/gtest.h>

#include <functional>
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
    Picture p;
    EXPECT_TRUE(p.create(w, h, 24, withAlpha)) << p.lastError();
    std::uint32_t state = 2024;
    auto next = [&] { return std::uint8_t((state = state * 1664525u + 1013904223u) >> 24); };
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::size_t i = 0; i < p.stride(); ++i) p.row(y)[i] = next();
        if (withAlpha)
            for (std::uint32_t x = 0; x < w; ++x) p.alphaRow(y)[x] = next();
    }
    return p;
}

std::vector<std::uint8_t> encoded(const Picture& p, Format format) {
    std::vector<std::uint8_t> bytes;
    kit::Error error;
    EXPECT_TRUE(encode(p, bytes, format, error)) << error.detail;
    return bytes;
}

struct Input {
    std::string name;
    Format format;
    std::vector<std::uint8_t> bytes;
};

std::vector<Input> inputs() {
    return {
        {"baseline JPEG 97x61", Format::Jpg, encoded(makeNoise(97, 61), Format::Jpg)},
        {"baseline JPEG 1x40", Format::Jpg, encoded(makeNoise(1, 40), Format::Jpg)},
        {"gray JPEG", Format::Jpg, readBytes(fixturePath("jpeg/gray.jpg"))},
        {"CMYK JPEG", Format::Jpg, readBytes(fixturePath("jpeg/cmyk.jpg"))},
        {"upright EXIF JPEG", Format::Jpg, readBytes(fixturePath("orientation/jpeg-1.jpg"))},
        // Decoded whole, then shrunk.
        {"progressive JPEG", Format::Jpg, readBytes(fixturePath("jpeg/progressive.jpg"))},
        {"turned EXIF JPEG", Format::Jpg, readBytes(fixturePath("orientation/jpeg-6.jpg"))},
    };
}

struct Target {
    const char* name;
    std::function<ShrinkSize(std::uint32_t, std::uint32_t)> size;
};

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

::testing::AssertionResult samePicture(const Picture& want, const Picture& got) {
    if (want.width() != got.width() || want.height() != got.height() || want.bpp() != got.bpp() ||
        want.hasAlpha() != got.hasAlpha())
        return ::testing::AssertionFailure() << "expected " << want.width() << "x" << want.height() << "x"
                                             << want.bpp() << (want.hasAlpha() ? "+alpha" : "") << ", got "
                                             << got.width() << "x" << got.height() << "x" << got.bpp()
                                             << (got.hasAlpha() ? "+alpha" : "");
    if (want.palette() != got.palette()) return ::testing::AssertionFailure() << "palettes differ";
    if (want.xDpi() != got.xDpi() || want.yDpi() != got.yDpi()) return ::testing::AssertionFailure() << "dpi differ";
    if ((want.iccProfile() == nullptr) != (got.iccProfile() == nullptr) ||
        (want.iccProfile() && *want.iccProfile() != *got.iccProfile()))
        return ::testing::AssertionFailure() << "colour profiles differ";
    const std::size_t rowBytes = Picture::strideFor(want.width(), want.bpp());
    for (std::uint32_t y = 0; y < want.height(); ++y) {
        if (!std::equal(want.row(y), want.row(y) + rowBytes, got.row(y)))
            return ::testing::AssertionFailure() << "row " << y << " differs";
        if (want.hasAlpha() && !std::equal(want.alphaRow(y), want.alphaRow(y) + want.width(), got.alphaRow(y)))
            return ::testing::AssertionFailure() << "alpha row " << y << " differs";
    }
    return ::testing::AssertionSuccess();
}

// What a load with a shrink must give: the whole decode, shrunk when the
// size differs, as the cutting engine did before the decoders shrank.
void expectLikeWholeThenShrunk(const Input& input, const kit::ShrinkTo& shrinkTo) {
    Picture want;
    bool wantOk = loadFromMemory(want, input.bytes.data(), input.bytes.size(), input.format);
    if (wantOk) {
        const ShrinkSize size = shrinkTo(want.width(), want.height());
        if (!(size == ShrinkSize{want.width(), want.height()})) wantOk = want.qiShrink(size.width, size.height);
    }
    Picture got;
    const bool gotOk = loadFromMemory(got, input.bytes.data(), input.bytes.size(), shrinkTo, input.format);
    ASSERT_EQ(gotOk, wantOk) << got.lastError();
    if (!wantOk) {
        EXPECT_EQ(got.error().code, want.error().code);
        EXPECT_EQ(got.lastError(), want.lastError());
        EXPECT_FALSE(got.isValid());
        return;
    }
    EXPECT_TRUE(samePicture(want, got));
}

TEST(ShrinkWhileDecoding, GivesTheWholeDecodeShrunkForEverySize) {
    for (const Input& input : inputs()) {
        ASSERT_FALSE(input.bytes.empty()) << input.name;
        for (const Target& target : kTargets) {
            SCOPED_TRACE(input.name + ", " + target.name);
            expectLikeWholeThenShrunk(input, target.size);
        }
    }
}

TEST(ShrinkWhileDecoding, UnnamedFormatsAreFoundAsWithoutShrink) {
    for (const Input& input : inputs()) {
        SCOPED_TRACE(input.name);
        Picture got;
        ASSERT_TRUE(loadFromMemory(got, input.bytes.data(), input.bytes.size(), kTargets[0].size)) << got.lastError();
        Picture want;
        ASSERT_TRUE(loadFromMemory(want, input.bytes.data(), input.bytes.size(), kTargets[0].size, input.format));
        EXPECT_TRUE(samePicture(want, got));
    }
}

TEST(ShrinkWhileDecoding, TruncatedFilesFailOrSucceedAsWhole) {
    for (const Input& input : inputs()) {
        for (const std::size_t keep : {input.bytes.size() / 2, std::size_t(200), std::size_t(20)}) {
            SCOPED_TRACE(input.name + ", " + std::to_string(keep) + " bytes");
            const Input cut{input.name, input.format,
                            {input.bytes.begin(), input.bytes.begin() + std::min(keep, input.bytes.size())}};
            expectLikeWholeThenShrunk(cut, kTargets[1].size);
        }
    }
}

// Sets a baseline JPEG's frame size (SOF0: height, then width).
void setJpegSize(std::vector<std::uint8_t>& jpg, std::uint16_t w, std::uint16_t h) {
    for (std::size_t i = 0; i + 9 < jpg.size(); ++i)
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
            jpg[i + 5] = std::uint8_t(h >> 8);
            jpg[i + 6] = std::uint8_t(h);
            jpg[i + 7] = std::uint8_t(w >> 8);
            jpg[i + 8] = std::uint8_t(w);
            return;
        }
    ADD_FAILURE() << "no SOF0";
}

TEST(ShrinkWhileDecoding, APictureOverTheCapIsRefusedEvenShrunk) {
    std::vector<std::uint8_t> jpg = encoded(makeNoise(64, 64), Format::Jpg);
    setJpegSize(jpg, 65000, 65000);
    Picture p;
    EXPECT_FALSE(loadFromMemory(p, jpg.data(), jpg.size(), kTargets[6].size, Format::Jpg));
    EXPECT_EQ(p.error().code, ErrorCode::OverMemoryCap);
    EXPECT_FALSE(p.isValid());
}

TEST(ShrinkWhileDecoding, NeverHoldsTheFullSizePicture) {
    const Picture source = makeNoise(1200, 900);
    const std::size_t fullBytes = source.stride() * source.height();
    const std::vector<std::uint8_t> jpg = encoded(source, Format::Jpg);
    const auto quarter = [](std::uint32_t w, std::uint32_t h) { return ShrinkSize{w / 4, h / 4}; };
    kit::releaseKeptPixelBytes();   // a kept buffer of the full size would hide an allocation
    RefuseAllocationsAbove refuse(fullBytes / 4);
    Picture shrunk;
    EXPECT_TRUE(loadFromMemory(shrunk, jpg.data(), jpg.size(), quarter, Format::Jpg)) << shrunk.lastError();
    EXPECT_EQ(shrunk.width(), 300u);
    // The same limit stops the whole decode, which holds the full-size picture.
    Picture whole;
    EXPECT_FALSE(loadFromMemory(whole, jpg.data(), jpg.size(), Format::Jpg));
    EXPECT_EQ(whole.error().code, ErrorCode::OutOfMemory);
}

TEST(ShrinkWhileDecoding, MemoryRefusedForTheShrunkPictureIsOutOfMemory) {
    const std::vector<std::uint8_t> jpg = encoded(makeNoise(400, 300), Format::Jpg);
    const auto half = [](std::uint32_t w, std::uint32_t h) { return ShrinkSize{w / 2, h / 2}; };
    kit::releaseKeptPixelBytes();
    RefuseAllocationsAbove refuse(1000);
    Picture p;
    EXPECT_FALSE(loadFromMemory(p, jpg.data(), jpg.size(), half, Format::Jpg));
    EXPECT_EQ(p.error().code, ErrorCode::OutOfMemory);
    EXPECT_FALSE(p.isValid());
}

}  // namespace
}  // namespace qelvar::test
