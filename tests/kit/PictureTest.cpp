#include "TestUtils.h"
#include "engine/kit/Io.h"

#include <limits>
#include <tuple>

using qelvar::kit::Picture;
using qelvar::kit::Rgba;
using qelvar::test::makeGradient;

TEST(Picture, NewPictureIsEmptyWithQuality90) {
    Picture p;
    EXPECT_EQ(p.width(), 0u);
    EXPECT_EQ(p.height(), 0u);
    EXPECT_FLOAT_EQ(p.quality(), 90.0f);
}

TEST(Picture, MemoryCapIsCheckedWithoutOverflow) {
    // Only fuzz builds lower it.
    EXPECT_EQ(qelvar::kit::kMaxPixelBytes, 268435456u);
    struct Case {
        std::uint32_t w, h;
        int bpp;
        bool ok;
    };
    const Case cases[] = {
        {9459, 9459, 24, true},                 // 268,420,443 bytes: just fits
        {16384, 16384, 8, true},                // exactly 268,435,456 bytes
        {16384, 16385, 8, false},               // one row over
        {0xFFFFFFFFu, 0xFFFFFFFFu, 24, false},  // product wraps in 64 bits
        {0x80000000u, 2, 24, false},
        {268435456u * 8, 1, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Picture::fitsMemoryCap(c.w, c.h, c.bpp), c.ok) << c.w << "x" << c.h << "x" << c.bpp;
    Picture p;
    // The reason says what the picture is and what the limit is, in words.
    EXPECT_FALSE(p.create(0xFFFFFFFFu, 0xFFFFFFFFu, 24));
    EXPECT_EQ(p.lastError(),
              "picture too large to hold whole: 4294967295 × 4294967295 at 24 bits needs "
              "55340232195359 MB, the limit is 256 MiB");
    EXPECT_FALSE(p.create(16384, 16385, 8));
    EXPECT_EQ(p.lastError(),
              "picture too large to hold whole: 16384 × 16385 at 8 bits needs 268 MB, the limit is 256 MiB");
    EXPECT_EQ(p.error().text(), p.lastError());
    EXPECT_FALSE(p.create(12000, 8000, 24));
    EXPECT_EQ(p.lastError(),
              "picture too large to hold whole: 12000 × 8000 at 24 bits needs 288 MB, the limit is 256 MiB");
}

TEST(Picture, SetQualityClampsAtZero) {
    Picture p;
    p.setQuality(-5);
    EXPECT_FLOAT_EQ(p.quality(), 0.0f);
    p.setQuality(57.6f);
    EXPECT_FLOAT_EQ(p.quality(), 57.6f);
}

// left, top, right, bottom as passed; the kept rectangle, or empty.
struct CropCase {
    std::int64_t l, t, r, b;
    bool ok;
    std::uint32_t x0, y0, w, h;
};
void PrintTo(const CropCase& c, std::ostream* os) {
    *os << "crop(" << c.l << "," << c.t << "," << c.r << "," << c.b << ")";
}
class PictureCrop : public ::testing::TestWithParam<CropCase> {};

TEST_P(PictureCrop, KeepsTheClampedRectangle) {
    const CropCase c = GetParam();
    const Picture source = makeGradient(10, 8, true);
    Picture p = source;
    ASSERT_EQ(p.crop(c.l, c.t, c.r, c.b), c.ok);
    if (!c.ok) {
        EXPECT_EQ(p.width(), 10u);
        return;
    }
    ASSERT_EQ(p.width(), c.w);
    ASSERT_EQ(p.height(), c.h);
    for (std::uint32_t y = 0; y < c.h; ++y)
        for (std::uint32_t x = 0; x < c.w; ++x) ASSERT_EQ(p.pixel(x, y), source.pixel(c.x0 + x, c.y0 + y));
}

INSTANTIATE_TEST_SUITE_P(Table, PictureCrop,
                         ::testing::Values(CropCase{0, 0, 10, 8, true, 0, 0, 10, 8},
                                           CropCase{2, 3, 5, 7, true, 2, 3, 3, 4},
                                           CropCase{5, 7, 2, 3, true, 2, 3, 3, 4},       // reversed pairs swapped
                                           CropCase{-4, -1, 3, 100, true, 0, 0, 3, 8},   // clamped
                                           CropCase{0, 4, 10, 4, false, 0, 0, 0, 0},     // empty
                                           CropCase{12, 0, 20, 8, false, 0, 0, 0, 0}));  // outside

TEST(Picture, CropOfPackedPixelsKeepsIndexes) {
    for (int bpp : {1, 4, 8}) {
        Picture p;
        ASSERT_TRUE(p.create(13, 3, bpp));
        const unsigned mask = (1u << bpp) - 1;
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 13; ++x) {
                const std::uint32_t bit = x * bpp;
                p.row(y)[bit / 8] |= std::uint8_t(((x + y) & mask) << (8 - bpp - bit % 8));
            }
        const Picture source = p;
        ASSERT_TRUE(p.crop(3, 1, 12, 3));
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < 9; ++x) EXPECT_EQ(p.pixel(x, y), source.pixel(x + 3, y + 1)) << bpp;
    }
}

TEST(Picture, ShrinkAveragesEachBox) {
    Picture p;
    ASSERT_TRUE(p.create(4, 2, 24));
    const std::uint8_t values[2][4] = {{0, 10, 100, 101}, {20, 30, 200, 255}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) p.row(y)[3 * x] = p.row(y)[3 * x + 1] = p.row(y)[3 * x + 2] = values[y][x];
    ASSERT_TRUE(p.qiShrink(2, 1));
    EXPECT_EQ(p.pixel(0, 0).r, 15);   // (0+10+20+30)/4
    EXPECT_EQ(p.pixel(1, 0).r, 164);  // 656/4
}

TEST(Picture, ShrinkRefusesToEnlargeAndAcceptsSameSize) {
    Picture p = makeGradient(20, 10);
    const Picture before = p;
    EXPECT_FALSE(p.qiShrink(21, 5));
    EXPECT_EQ(p.lastError(), "QIShrink can't enlarge image");
    EXPECT_FALSE(p.qiShrink(10, 11));
    EXPECT_TRUE(qelvar::test::maxDifferenceAtMost(before, p, 0));
    EXPECT_TRUE(p.qiShrink(20, 10));
    EXPECT_TRUE(qelvar::test::maxDifferenceAtMost(before, p, 0));
    EXPECT_FALSE(p.qiShrink(0, 5));
}

TEST(Picture, ShrinkMatchesBruteForceBoxes) {
    const Picture source = makeGradient(37, 23, true);
    for (auto [nw, nh] : {std::pair{10u, 7u}, std::pair{36u, 23u}, std::pair{1u, 1u}, std::pair{37u, 5u}}) {
        Picture p = source;
        ASSERT_TRUE(p.qiShrink(nw, nh));
        ASSERT_EQ(p.width(), nw);
        ASSERT_EQ(p.height(), nh);
        ASSERT_TRUE(p.hasAlpha());
        for (std::uint32_t Y = 0; Y < nh; ++Y)
            for (std::uint32_t X = 0; X < nw; ++X) {
                const std::uint32_t x0 = X * 37 / nw, x1 = (X + 1) * 37 / nw, y0 = Y * 23 / nh, y1 = (Y + 1) * 23 / nh;
                unsigned sum = 0, alphaSum = 0, n = 0;
                for (std::uint32_t y = y0; y < y1; ++y)
                    for (std::uint32_t x = x0; x < x1; ++x, ++n) {
                        sum += source.pixel(x, y).g;
                        alphaSum += source.pixel(x, y).a;
                    }
                EXPECT_EQ(p.pixel(X, Y).g, (sum + n / 2) / n);
                EXPECT_EQ(p.pixel(X, Y).a, (alphaSum + n / 2) / n);
            }
    }
}

TEST(Picture, ShrinkKeepsPaletteDepth) {
    Picture p;
    ASSERT_TRUE(p.create(8, 8, 1));
    p.setPalette({{0, 0, 0, 255}, {255, 255, 255, 255}});
    for (std::uint32_t y = 0; y < 8; ++y) p.row(y)[0] = y < 4 ? 0xFF : 0x00;
    ASSERT_TRUE(p.qiShrink(2, 2));
    EXPECT_EQ(p.bpp(), 1);
    EXPECT_EQ(p.pixel(0, 0), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(p.pixel(1, 1), (Rgba{0, 0, 0, 255}));
}

TEST(Picture, IncreaseBppExpandsPaletteAndKeepsAlpha) {
    Picture p;
    ASSERT_TRUE(p.create(5, 2, 4, true));
    p.setPalette({{10, 20, 30, 255}, {40, 50, 60, 255}});
    p.row(1)[1] = 0x10;  // pixel (2,1) = index 1
    p.alphaRow(1)[2] = 77;
    ASSERT_TRUE(p.increaseBpp(24));
    EXPECT_EQ(p.bpp(), 24);
    EXPECT_EQ(p.pixel(0, 0), (Rgba{10, 20, 30, 255}));
    EXPECT_EQ(p.pixel(2, 1), (Rgba{40, 50, 60, 77}));
    EXPECT_FALSE(p.increaseBpp(8));
}

TEST(Picture, CopyTakesPixelsPaletteAlphaAndSettings) {
    Picture p;
    ASSERT_TRUE(p.create(3, 3, 8, true));
    p.setPalette({{1, 2, 3, 255}, {4, 5, 6, 255}});
    p.row(2)[2] = 1;
    p.alphaRow(0)[0] = 9;
    p.setQuality(33);
    p.setResolution(300, 150);
    Picture q;
    q = p;
    EXPECT_TRUE(qelvar::test::maxDifferenceAtMost(p, q, 0));
    EXPECT_EQ(q.palette(), p.palette());
    EXPECT_FLOAT_EQ(q.quality(), 33.0f);
    EXPECT_EQ(q.xDpi(), 300u);
    EXPECT_EQ(q.yDpi(), 150u);
}

TEST(Picture, LoadReportsUnknownFormatAndMissingResource) {
    Picture p;
    const std::uint8_t junk[] = "this is not a picture of any kind, just words";
    EXPECT_FALSE(loadFromMemory(p, junk, sizeof junk));
    EXPECT_EQ(p.lastError(), "Decode: Unknown or wrong format");
    EXPECT_FALSE(loadFromMemory(p, nullptr, 0));
    EXPECT_EQ(p.lastError(), "Unable to load resource!");
    EXPECT_FALSE(load(p, "/nonexistent/picture.jpg"));
    EXPECT_FALSE(p.isValid());
}
