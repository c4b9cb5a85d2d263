// Files written by independent tools (tests/data/make-small-format-fixtures.sh)
// decode to the pixels those tools read back from them, at the depth that
// suits the data, both through their named decoder and through automatic
// detection, which must pick the same decoder.
#include "CodecTestUtils.h"

using qelvar::kit::Format;
using qelvar::kit::Picture;
using namespace qelvar::test;

namespace {

// One tool-written file with what its decode must show: depth, whether alpha is kept, the
// tolerance passed to decodesLikeReference, and the resolution expected on both axes.
struct Fixture {
    const char* file;
    Format format;
    int bpp;
    bool alpha;
    int tolerance;  // 1 where the tool widens few-bit samples by bit copying instead of rounding
    // Left at 0 when a fixture gives no value, and then the decode must report 0 dpi.
    std::uint32_t dpi = 0;
};
// gtest prints a parameter through this, so failures show the file path instead of the struct's
// raw bytes.
void PrintTo(const Fixture& f, std::ostream* os) { *os << f.file; }

// Deep or packed samples come out at 8 bits per channel: 16-bit PNM at 8 or 24, RGB565 at 24, both
// with tolerance 1; 32-bit files become 24 bits plus an alpha plane.
const Fixture kFixtures[] = {
    {"bmp/rgb24.bmp", Format::Bmp, 24, false, 0, 150},
    {"bmp/pal8.bmp", Format::Bmp, 8, false, 0},
    {"bmp/pal4.bmp", Format::Bmp, 4, false, 0},
    {"bmp/pal1.bmp", Format::Bmp, 1, false, 0},
    {"bmp/pal8-rle.bmp", Format::Bmp, 8, false, 0},
    {"bmp/rgb565-v5.bmp", Format::Bmp, 24, false, 1},
    {"bmp/rgba32-v5.bmp", Format::Bmp, 24, true, 0},
    {"bmp/rgba32-bi-rgb.bmp", Format::Bmp, 24, true, 0, 96},
    {"bmp/os2-rgb24.bmp", Format::Bmp, 24, false, 0},
    {"bmp/os2-pal8.bmp", Format::Bmp, 8, false, 0},
    {"bmp/gray8.bmp", Format::Bmp, 8, false, 0, 96},
    {"ico/pal4-mask.ico", Format::Ico, 4, false, 0},
    {"ico/sizes.ico", Format::Ico, 24, true, 0},
    {"ico/bmp-entries.ico", Format::Ico, 24, true, 0, 96},
    {"ico/png-entries.ico", Format::Ico, 24, true, 0},
    {"tga/rgb24.tga", Format::Tga, 24, false, 0},
    {"tga/rgb24-rle.tga", Format::Tga, 24, false, 0},
    {"tga/rgba32.tga", Format::Tga, 24, true, 0},
    {"tga/rgba32-rle.tga", Format::Tga, 24, true, 0},
    {"tga/mapped.tga", Format::Tga, 8, false, 0},
    {"tga/mapped-rle.tga", Format::Tga, 8, false, 0},
    {"tga/gray.tga", Format::Tga, 8, false, 0},
    {"tga/gray-rle.tga", Format::Tga, 8, false, 0},
    {"tga/top-left-id.tga", Format::Tga, 24, true, 0},
    {"tga/top-left-rle.tga", Format::Tga, 24, false, 0},
    {"tga/gray-alpha.tga", Format::Tga, 8, true, 0},
    {"tga/gray-alpha-rle.tga", Format::Tga, 8, true, 0},
    {"pcx/rgb-odd-line.pcx", Format::Pcx, 24, false, 0},
    {"pcx/rgb-even-line.pcx", Format::Pcx, 24, false, 0, 100},
    {"pcx/rgba.pcx", Format::Pcx, 24, true, 0},
    {"pcx/pal8.pcx", Format::Pcx, 8, false, 0},
    {"pcx/gray.pcx", Format::Pcx, 8, false, 0, 100},
    {"pcx/mono.pcx", Format::Pcx, 1, false, 0, 100},
    {"wbmp/mono.wbmp", Format::Wbmp, 1, false, 0},
    {"pnm/p1.pbm", Format::Pnm, 1, false, 0},
    {"pnm/p2.pgm", Format::Pnm, 8, false, 0},
    {"pnm/p3.ppm", Format::Pnm, 24, false, 0},
    {"pnm/p4.pbm", Format::Pnm, 1, false, 0},
    {"pnm/p5.pgm", Format::Pnm, 8, false, 0},
    {"pnm/p5-16bit.pgm", Format::Pnm, 8, false, 1},
    {"pnm/p6.ppm", Format::Pnm, 24, false, 0},
    {"pnm/p6-16bit.ppm", Format::Pnm, 24, false, 1},
    {"pnm/p7-rgba.pam", Format::Pnm, 24, true, 0},
    {"ras/rgb24.ras", Format::Ras, 24, false, 0},
    {"ras/pal8.ras", Format::Ras, 8, false, 0},
    {"pgx/gray8.pgx", Format::Pgx, 8, false, 0},
};

class SmallFormatFixture : public ::testing::TestWithParam<Fixture> {};

}  // namespace

// Runs each fixture twice, named and detected, so detection must give the same pixels, depth,
// alpha and dpi as the named decoder.
TEST_P(SmallFormatFixture, DecodesLikeTheToolThatWroteIt) {
    const Fixture& f = GetParam();
    for (const Format format : {f.format, Format::Unknown}) {
        SCOPED_TRACE(format == Format::Unknown ? "automatic detection" : "named decoder");
        Picture p;
        // An ASSERT here leaves the whole test, so a failing named decode skips the detection
        // pass.
        ASSERT_TRUE(decodesLikeReference(f.file, format, f.tolerance, p));
        EXPECT_EQ(p.bpp(), f.bpp);
        EXPECT_EQ(p.hasAlpha(), f.alpha);
        EXPECT_EQ(p.xDpi(), f.dpi);
        EXPECT_EQ(p.yDpi(), f.dpi);
    }
}

// Each instance is named by testName of its file path.
INSTANTIATE_TEST_SUITE_P(Files, SmallFormatFixture, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) { return testName(info.param.file); });
