// BMP: what the encoder writes, and the decoder on hand-made files whose
// every pixel is known (the fixtures of independent tools are checked in
// SmallFormatFixtureTest).
#include "ByteBuilder.h"
#include "engine/kit/Io.h"
#include "CodecTestUtils.h"

using qelvar::kit::Format;
using qelvar::kit::Picture;
using qelvar::kit::Rgba;
using namespace qelvar::test;

namespace {

constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255},
    kBlack{0, 0, 0, 255};

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
std::uint32_t le16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// A whole BMP file around an info header, a palette and the pixel bytes.
Bytes bmpFile(const Bytes& info, const Bytes& palette, const Bytes& pixels) {
    const std::uint32_t offset = std::uint32_t(14 + info.size() + palette.size());
    Bytes file;
    file.text("BM").u32le(std::uint32_t(offset + pixels.size())).u32le(0).u32le(offset);
    return file.append(info).append(palette).append(pixels);
}

std::vector<std::uint8_t> encodeBmp(const Picture& p) {
    std::vector<std::uint8_t> out;
    qelvar::kit::Error error;
    EXPECT_TRUE(encode(p, out, Format::Bmp, error)) << error.detail;
    return out;
}

}  // namespace

TEST(BmpEncode, RoundTripIsExact) {
    struct Case {
        std::uint32_t w, h;
        bool alpha;
    };
    for (const Case c : {Case{13, 7, false}, Case{13, 7, true}, Case{1, 1, false}, Case{4, 3, true}}) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << (c.alpha ? " with alpha" : ""));
        const Picture original = makeGradient(c.w, c.h, c.alpha);
        Picture back;
        ASSERT_TRUE(load(encodeBmp(original), Format::Bmp, back)) << back.lastError();
        EXPECT_EQ(back.bpp(), 24);
        EXPECT_EQ(back.hasAlpha(), c.alpha);
        EXPECT_TRUE(maxDifferenceAtMost(original, back, 0));
    }
}

TEST(BmpEncode, WritesAnInfoHeaderAndBottomUpRows) {
    struct Case {
        bool alpha;
        std::uint32_t dpiX, dpiY, ppmX, ppmY;
    };
    for (const Case c : {Case{false, 0, 0, 3780, 3780}, Case{true, 300, 150, 11811, 5906}}) {
        Picture p = makeGradient(5, 3, c.alpha);
        p.setResolution(c.dpiX, c.dpiY);
        const auto b = encodeBmp(p);
        const unsigned bytesPerPixel = c.alpha ? 4 : 3;
        const std::uint32_t stride = (5 * bytesPerPixel + 3) / 4 * 4;
        ASSERT_EQ(b.size(), 54 + stride * 3);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(le32(b, 2), b.size());  // file size
        EXPECT_EQ(le32(b, 10), 54u);      // pixel offset
        EXPECT_EQ(le32(b, 14), 40u);      // info header size
        EXPECT_EQ(le32(b, 18), 5u);       // width
        EXPECT_EQ(le32(b, 22), 3u);       // height, positive: bottom-up
        EXPECT_EQ(le16(b, 26), 1u);       // planes
        EXPECT_EQ(le16(b, 28), bytesPerPixel * 8);
        EXPECT_EQ(le32(b, 30), 0u);          // BI_RGB
        EXPECT_EQ(le32(b, 34), stride * 3);  // image size
        EXPECT_EQ(le32(b, 38), c.ppmX);
        EXPECT_EQ(le32(b, 42), c.ppmY);
        EXPECT_EQ(le32(b, 46), 0u);  // colours used
        // The first stored pixel is the bottom-left one, as B, G, R (, A).
        const Rgba bottomLeft = p.pixel(0, 2);
        EXPECT_EQ(b[54], bottomLeft.b);
        EXPECT_EQ(b[55], bottomLeft.g);
        EXPECT_EQ(b[56], bottomLeft.r);
        if (c.alpha) {
            EXPECT_EQ(b[57], bottomLeft.a);
        }
        for (std::size_t pad = 54 + 5 * bytesPerPixel; pad < 54 + stride; ++pad) EXPECT_EQ(b[pad], 0) << pad;
    }
}

TEST(BmpEncode, StripOfALargerPictureIsWrittenLikeItsCopy) { expectStripEncodesLikeCopy(Format::Bmp); }

namespace {

struct DecodeCase {
    const char* name;
    Bytes file;
    std::uint32_t w, h;
    int bpp;
    std::vector<Rgba> pixels;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

constexpr Rgba undefinedRed{255, 0, 0, 0};  // skipped RLE pixel: palette entry 0, transparent

std::vector<DecodeCase> decodeCases() {
    const Bytes rgbgw = dibPalette({kRed, kGreen, kBlue, kWhite});
    std::vector<DecodeCase> cases;
    // One case a paragraph.
    // clang-format off
    cases.push_back({"bottom-up rows", bmpFile(dibInfoHeader(1, 2, 24), {}, Bytes().u8(0).u8(0).u8(255).u8(0).u8(0).u8(255).u8(0).u8(0)),
                     1, 2, 24, {kGreen, kRed}});
    cases.push_back({"top-down rows (negative height)",
                     bmpFile(dibInfoHeader(1, -2, 24), {}, Bytes().u8(0).u8(0).u8(255).u8(0).u8(0).u8(255).u8(0).u8(0)),
                     1, 2, 24, {kRed, kGreen}});
    cases.push_back({"short palette: an index past it is black",
                     bmpFile(dibInfoHeader(3, 1, 8, 0, 2), dibPalette({kBlue, kWhite}), Bytes().u8(1).u8(0).u8(7).u8(0)),
                     3, 1, 8, {kWhite, kBlue, kBlack}});
    cases.push_back({"2-bit pixels become a 4-bit picture",
                     bmpFile(dibInfoHeader(4, 1, 2), rgbgw, Bytes().u8(0b00011011).fill(3, 0)), 4, 1, 4,
                     {kRed, kGreen, kBlue, kWhite}});
    cases.push_back({"16-bit default 5-5-5: full channels are 255",
                     bmpFile(dibInfoHeader(3, 1, 16), {}, Bytes().u16le(0x7FFF).u16le(0x0421).u16le(0x7C00).u16le(0)),
                     3, 1, 24, {kWhite, {8, 8, 8, 255}, kRed}});
    cases.push_back({"5-6-5 masks after a 40-byte header",
                     bmpFile(dibInfoHeader(2, 1, 16, 3), Bytes().u32le(0xF800).u32le(0x07E0).u32le(0x001F),
                             Bytes().u16le(0xFFFF).u16le(0x0020)),
                     2, 1, 24, {kWhite, {0, 4, 0, 255}}});
    cases.push_back({"10-bit channels and 2-bit alpha (ALPHABITFIELDS)",
                     bmpFile(dibInfoHeader(2, 1, 32, 6),
                             Bytes().u32le(0x3FF00000).u32le(0x000FFC00).u32le(0x3FF).u32le(0xC0000000),
                             Bytes().u32le(0xC0000000 | 1023u << 20 | 512u << 10).u32le(0x40000000 | 1023)),
                     2, 1, 24, {{255, 128, 0, 255}, {0, 0, 255, 85}}});
    cases.push_back({"32-bit BI_RGB with zero fourth bytes is opaque",
                     bmpFile(dibInfoHeader(2, 1, 32), {}, Bytes().u32le(0x00FF0000).u32le(0x000000FF)), 2, 1, 24,
                     {kRed, kBlue}});
    cases.push_back({"32-bit BI_RGB with alpha bytes",
                     bmpFile(dibInfoHeader(2, 1, 32), {}, Bytes().u32le(0x80FF0000).u32le(0x000000FF)), 2, 1, 24,
                     {{255, 0, 0, 128}, {0, 0, 255, 0}}});
    // Rows in file order: bottom row first. Run of two greens, end of line;
    // three absolute pixels, delta (0, 1); one white, end of bitmap.
    cases.push_back({"RLE8 runs, absolute runs, delta and end marks; skipped pixels transparent",
                     bmpFile(dibInfoHeader(4, 3, 8, 1, 4), rgbgw,
                             Bytes().u8(2).u8(1).u8(0).u8(0).u8(0).u8(3).u8(1).u8(2).u8(3).u8(0).u8(0).u8(2).u8(0).u8(1)
                                 .u8(1).u8(3).u8(0).u8(1)),
                     4, 3, 8,
                     {undefinedRed, undefinedRed, undefinedRed, kWhite,
                      kGreen, kBlue, kWhite, undefinedRed,
                      kGreen, kGreen, undefinedRed, undefinedRed}});
    cases.push_back({"RLE4 alternating nibbles and an odd absolute run",
                     bmpFile(dibInfoHeader(5, 1, 4, 2, 4), rgbgw,
                             Bytes().u8(3).u8(0x12).u8(0).u8(3).u8(0x30).u8(0x20).u8(0).u8(1)),
                     5, 1, 4, {kGreen, kBlue, kGreen, kWhite, kRed}});
    cases.push_back({"RLE run longer than the row is cut at its end",
                     bmpFile(dibInfoHeader(3, 2, 8, 1, 4), rgbgw, Bytes().u8(5).u8(1).u8(0).u8(0).u8(3).u8(2).u8(0).u8(1)),
                     3, 2, 8, {kBlue, kBlue, kBlue, kGreen, kGreen, kGreen}});
    {
        // The offset points at the palette: the pixels follow it.
        Bytes file = bmpFile(dibInfoHeader(2, 1, 8, 0, 2), dibPalette({kBlue, kWhite}), Bytes().u8(1).u8(0).fill(2, 0));
        file.patch32le(10, 54);
        cases.push_back({"pixel offset into the palette", file, 2, 1, 8, {kWhite, kBlue}});
    }
    {
        // OS/2 1.x: 12-byte core header, 3-byte palette entries cut by the offset.
        Bytes info;
        info.u32le(12).u16le(2).u16le(1).u16le(1).u16le(8);
        cases.push_back({"OS/2 core header", bmpFile(info, Bytes().u8(255).u8(0).u8(0).u8(0).u8(0).u8(255),
                                                     Bytes().u8(1).u8(0).fill(2, 0)),
                         2, 1, 8, {kRed, kBlue}});
    }
    // clang-format on
    return cases;
}

class BmpDecode : public ::testing::TestWithParam<DecodeCase> {};

}  // namespace

TEST_P(BmpDecode, GivesTheStoredPixels) {
    const DecodeCase& c = GetParam();
    Picture p;
    ASSERT_TRUE(load(c.file, Format::Bmp, p)) << p.lastError();
    EXPECT_EQ(p.bpp(), c.bpp);
    EXPECT_TRUE(hasPixels(p, c.w, c.h, c.pixels));
}

INSTANTIATE_TEST_SUITE_P(Cases, BmpDecode, ::testing::ValuesIn(decodeCases()));

TEST(BmpDecode, ResolutionComesFromPixelsPerMetre) {
    Picture p;
    ASSERT_TRUE(load(bmpFile(dibInfoHeader(1, 1, 24, 0, 0, 3780), {}, Bytes().fill(4, 0)), Format::Bmp, p));
    EXPECT_EQ(p.xDpi(), 96u);
    EXPECT_EQ(p.yDpi(), 96u);
}

TEST(BmpDecode, RefusesDamagedFilesCleanly) {
    struct Case {
        const char* name;
        Bytes file;
        const char* error;
    };
    const Case cases[] = {
        // Within the memory cap, but the file cannot hold the pixels: refused
        // before 256 MB are allocated.
        {"forged size, tiny file", bmpFile(dibInfoHeader(16000, 16000, 8), {}, Bytes().fill(16, 0)),
         "BMP: file is truncated"},
        {"RLE picture over the memory cap", bmpFile(dibInfoHeader(100000, 100000, 8, 1), {}, Bytes().u8(0).u8(1)),
         "picture too large to hold whole: 100000 × 100000 at 8 bits needs 10000 MB, the limit is 256 MiB"},
        {"RLE data ending before its end mark", bmpFile(dibInfoHeader(4, 4, 8, 1), {}, Bytes().u8(2).u8(1)), nullptr},
        {"declared palette larger than the file", bmpFile(dibInfoHeader(2, 1, 8, 0, 1000), {}, Bytes().fill(4, 0)),
         nullptr},
        {"zero width", bmpFile(dibInfoHeader(0, 1, 24), {}, Bytes().fill(4, 0)), nullptr},
        {"negative width", bmpFile(dibInfoHeader(-1, 1, 24), {}, Bytes().fill(4, 0)), nullptr},
        {"zero height", bmpFile(dibInfoHeader(1, 0, 24), {}, Bytes().fill(4, 0)), nullptr},
        {"bit count 7", bmpFile(dibInfoHeader(1, 1, 7), {}, Bytes().fill(4, 0)), nullptr},
        {"JPEG inside", bmpFile(dibInfoHeader(1, 1, 24, 4), {}, Bytes().fill(4, 0)), nullptr},
        {"RLE8 with 4 bits", bmpFile(dibInfoHeader(1, 1, 4, 1), {}, Bytes().u8(0).u8(1)), nullptr},
        {"pixel offset past the end", bmpFile(dibInfoHeader(1, 1, 24), {}, Bytes().fill(4, 0)).patch32le(10, 5000),
         nullptr},
        {"header cut short", Bytes().text("BM").u32le(30).u32le(0).u32le(54).u32le(40).u32le(1), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p;
        EXPECT_FALSE(load(c.file, Format::Bmp, p));
        EXPECT_FALSE(p.isValid());
        if (c.error) {
            EXPECT_EQ(p.lastError(), c.error);
        }
    }
}
