// TIFF reading: the variants common tools write, decoded as the tool that
// wrote them decodes them (fixtures and references made by Pillow and
// ImageMagick, see tests/data/tiff/make_fixtures.py), and refusals that are
// quick and silent.
#include "CodecTestUtils.h"
#include "engine/kit/Io.h"
#include "engine/kit/codecs/TiffPixels.h"
#include "RefuseAllocations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace qelvar::test {
namespace {

using kit::Format;
using kit::Picture;

struct Variant {
    const char* file;
    int tolerance;  // largest channel difference from the writing tool's own decode
    bool alpha;
};

class TiffVariant : public ::testing::TestWithParam<Variant> {};

TEST_P(TiffVariant, DecodesLikeTheToolThatWroteIt) {
    const Variant& v = GetParam();
    Picture p;
    ASSERT_TRUE(decodesLikeReference(std::string("tiff/") + v.file, Format::Tif, v.tolerance, p));
    EXPECT_EQ(p.hasAlpha(), v.alpha);
}

INSTANTIATE_TEST_SUITE_P(
    Tiff, TiffVariant,
    ::testing::Values(Variant{"rgb8-strips.tif", 0, false},         // LZW, three rows a strip
                      Variant{"rgb8-tiled-deflate.tif", 0, false},  // 16×16 tiles, the right one cut
                      Variant{"rgb8-planar.tif", 0, false},         // one plane per channel
                      Variant{"rgb16-bigendian.tif", 1, false},     // Motorola order, 16 bits reduced to 8
                      Variant{"rgba-unassociated.tif", 0, true},
                      Variant{"rgba-associated.tif", 1, true},  // premultiplied in the file
                      Variant{"gray8.tif", 0, false}, Variant{"gray16.tif", 1, false}, Variant{"gray4.tif", 0, false},
                      Variant{"gray1-group4.tif", 0, false},  // fax coding, min-is-white
                      Variant{"float32-gray.tif", 0, false},  // samples from 0.0 to 1.0
                      Variant{"palette8.tif", 0, false}, Variant{"palette4.tif", 0, false},
                      Variant{"cmyk8.tif", 0, false},
                      Variant{"ycbcr-jpeg.tif", 2, false},    // through libtiff's RGBA interface
                      Variant{"orientation4.tif", 0, false},  // stored upside down
                      Variant{"orientation5.tif", 0, false},  // stored on its side: rows are columns
                      Variant{"orientation6.tif", 0, false}),
    [](const ::testing::TestParamInfo<Variant>& info) {
        const std::string file = info.param.file;
        return testName(file.substr(0, file.find('.')));
    });

TEST(Tiff, ResolutionInCentimetresBecomesDpi) {
    Picture p;
    ASSERT_TRUE(load(p, fixturePath("tiff/dpi-cm.tif"), Format::Tif)) << p.lastError();
    EXPECT_EQ(p.xDpi(), 300u);
    EXPECT_EQ(p.yDpi(), 300u);
    Picture none;
    ASSERT_TRUE(load(none, fixturePath("tiff/gray8.tif"), Format::Tif)) << none.lastError();
    EXPECT_EQ(none.xDpi(), 0u) << "no resolution tag";
}

TEST(Tiff, ReadsTheFirstPage) {
    Picture p;
    ASSERT_TRUE(load(p, fixturePath("tiff/multipage.tif"))) << p.lastError();
    EXPECT_EQ(p.width(), 24u);
    EXPECT_EQ(p.height(), 16u);
}

// An uncompressed little-endian 8-bit TIFF with one strip of the given
// declared size and pixel data; extraKinds lists the ExtraSamples values
// (at most two), which come after the colour samples of each pixel.
std::vector<std::uint8_t> makeTiff(std::uint32_t width, std::uint32_t height, std::uint16_t photometric,
                                   std::uint16_t samplesPerPixel, const std::vector<std::uint16_t>& extraKinds,
                                   const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&t](std::uint16_t v) { t.insert(t.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    auto put32 = [&](std::uint32_t v) {
        put16(std::uint16_t(v));
        put16(std::uint16_t(v >> 16));
    };
    const std::uint16_t count = extraKinds.empty() ? 9 : 10;
    const std::uint32_t dataOffset = 8 + 2 + count * 12 + 4;
    const std::pair<std::uint16_t, std::uint32_t> entries[] = {
        {256, width},
        {257, height},
        {258, 8},
        {259, 1},
        {262, photometric},
        {273, dataOffset},
        {277, samplesPerPixel},
        {278, height},
        {279, std::uint32_t(std::uint64_t(width) * height * samplesPerPixel)}};
    put16(count);
    for (auto [tag, value] : entries) {
        const bool isShort = tag == 258 || tag == 259 || tag == 262 || tag == 277;
        put16(tag);
        put16(isShort ? 3 : 4);
        put32(1);
        put32(value);
    }
    if (!extraKinds.empty()) {
        put16(338);
        put16(3);
        put32(std::uint32_t(extraKinds.size()));
        put16(extraKinds[0]);
        put16(extraKinds.size() > 1 ? extraKinds[1] : 0);
    }
    put32(0);
    t.insert(t.end(), data.begin(), data.end());
    return t;
}

std::vector<std::uint8_t> makeGrayTiff(std::uint32_t width, std::uint32_t height, std::size_t dataBytes) {
    return makeTiff(width, height, 1, 1, {}, std::vector<std::uint8_t>(dataBytes, 0x80));
}

TEST(Tiff, HandMadeFileDecodes) {
    // The builder below makes the refusals' files; this shows it makes real ones.
    const auto bytes = makeGrayTiff(5, 3, 15);
    Picture p;
    ASSERT_TRUE(loadFromMemory(p, bytes.data(), bytes.size(), Format::Tif)) << p.lastError();
    EXPECT_EQ(p.width(), 5u);
    EXPECT_EQ(p.pixel(4, 2), (kit::Rgba{0x80, 0x80, 0x80, 255}));
}

TEST(Tiff, SamplesNoColourIsMadeOfAreSkipped) {
    // Two pixels: RGB, alpha (unassociated), then a sample of no stated use.
    const auto rgba = makeTiff(2, 1, 2, 5, {2, 0}, {10, 20, 30, 255, 99, 40, 50, 60, 128, 7});
    Picture p;
    ASSERT_TRUE(loadFromMemory(p, rgba.data(), rgba.size(), Format::Tif)) << p.lastError();
    EXPECT_EQ(p.pixel(0, 0), (kit::Rgba{10, 20, 30, 255}));
    EXPECT_EQ(p.pixel(1, 0), (kit::Rgba{40, 50, 60, 128}));
    // Gray with two samples of no stated use.
    const auto gray = makeTiff(2, 1, 1, 3, {0, 0}, {70, 1, 2, 200, 3, 4});
    Picture q;
    ASSERT_TRUE(loadFromMemory(q, gray.data(), gray.size(), Format::Tif)) << q.lastError();
    EXPECT_FALSE(q.hasAlpha());
    EXPECT_EQ(q.pixel(0, 0), (kit::Rgba{70, 70, 70, 255}));
    EXPECT_EQ(q.pixel(1, 0), (kit::Rgba{200, 200, 200, 255}));
}

TEST(Tiff, NoStripOrTileBufferOver512MiB) {
    // Twice the kit's cap, which only fuzz builds lower.
    EXPECT_EQ(kit::tiff::kMaxBlockBytes, tmsize_t(512) << 20);
}

TEST(Tiff, PictureOverTheMemoryCapIsRefusedBeforeReading) {
    const auto bytes = makeGrayTiff(70000, 70000, 16);
    Picture p;
    EXPECT_FALSE(loadFromMemory(p, bytes.data(), bytes.size(), Format::Tif));
    EXPECT_EQ(p.lastError(),
              "picture too large to hold whole: 70000 × 70000 at 8 bits needs 4900 MB, the limit is 256 MiB");
}

TEST(Tiff, UncompressedPixelsTheFileCannotHoldAreRefusedBeforeAllocating) {
    // 126 bytes declaring 9000 × 9000 plain bytes: were the picture allocated
    // first, the refusal below would make this an out-of-memory failure.
    const auto bytes = makeGrayTiff(9000, 9000, 4);
    Picture p;
    RefuseAllocationsAbove refuse(1 << 20);
    EXPECT_FALSE(loadFromMemory(p, bytes.data(), bytes.size()));
    EXPECT_EQ(p.error().code, kit::ErrorCode::Truncated);
    EXPECT_EQ(p.lastError(), "TIFF: file is truncated");
}

TEST(Tiff, CompressedStripTheFileCutsShortSaysSo) {
    std::vector<std::uint8_t> bytes = makeGrayTiff(40, 30, 100);
    bytes[54] = 8;  // the compression entry's value: deflate, so the file's size says nothing beforehand
    Picture p;
    EXPECT_FALSE(loadFromMemory(p, bytes.data(), bytes.size(), Format::Tif));
    EXPECT_EQ(p.error().code, kit::ErrorCode::Truncated);
    EXPECT_EQ(p.lastError(), "TIFF: the file ends inside a strip: 100 of its 1200 bytes are there");
}

TEST(Tiff, ForeignAndDamagedDataAreRefusedWithoutAWord) {
    const std::string gifText = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
    const std::vector<std::uint8_t> gif(gifText.begin(), gifText.end());
    const std::vector<std::uint8_t> truncated = readBytes(fixturePath("tiff/truncated.tif"));
    const std::vector<std::uint8_t> missingStrip = makeGrayTiff(40, 30, 100);
    const std::vector<std::uint8_t> headerOnly = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1};
    std::vector<std::uint8_t> noiseBytes = {'I', 'I', 42, 0};  // a TIFF signature over garbage
    for (std::uint32_t i = 4; i < 4096; ++i) noiseBytes.push_back(std::uint8_t(i * 2654435761u >> 13));
    const std::vector<std::uint8_t> noise = noiseBytes;

    ::testing::internal::CaptureStderr();
    for (const auto* bytes : {&gif, &truncated, &missingStrip, &headerOnly, &noise}) {
        Picture p;
        EXPECT_FALSE(loadFromMemory(p, bytes->data(), bytes->size(), Format::Tif));
        EXPECT_FALSE(p.lastError().empty());
        EXPECT_FALSE(loadFromMemory(p, bytes->data(), bytes->size())) << "some decoder accepted it";
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Tiff, DecodersOnSeveralThreadsKeepTheirOwnErrors) {
    const std::vector<std::uint8_t> good = readBytes(fixturePath("tiff/rgb8-strips.tif"));
    const std::vector<std::uint8_t> bad = makeGrayTiff(40, 30, 100);
    Picture reference;
    ASSERT_FALSE(loadFromMemory(reference, bad.data(), bad.size(), Format::Tif));
    const std::string badError = reference.lastError();

    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                Picture p;
                const bool useGood = (i + t) % 2 == 0;
                const auto& bytes = useGood ? good : bad;
                const bool ok = loadFromMemory(p, bytes.data(), bytes.size(), Format::Tif);
                if (ok != useGood || (!ok && p.lastError() != badError)) ++wrong[t];
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace qelvar::test
