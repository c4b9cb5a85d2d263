// A part of a picture for the window's larger view: the box asked for, at
// full size or shrunk, read as the rows pass.
#include "engine/source/PreviewSource.h"

#include "EngineTestUtils.h"

#include <cstring>

namespace qelvar::test {
namespace {

TEST(PreviewPartTest, ThePartIsTheBoxAskedForAtFullSize) {
    TempDir dir;
    const std::string path = dir / "c.ppm";
    writeCoordinatePpm(path, 300, 700);
    // Cut to the picture at its foot.
    const auto part = LoadPicturePart(path, kit::ShrinkSize{300, 700}, kit::Box{10, 600, 40, 800});
    ASSERT_TRUE(part);
    // The box reads as left, top, right and bottom; its bottom of 800 lies past the picture's 700
    // rows and is cut there, so the part is 40 − 10 = 30 wide and 700 − 600 = 100 tall.
    ASSERT_EQ(part->width(), 30u);
    ASSERT_EQ(part->height(), 100u);
    ASSERT_EQ(part->bpp(), 24);
    for (std::uint32_t y = 0; y < part->height(); ++y)
        for (std::uint32_t x = 0; x < part->width(); ++x) {
            const std::uint8_t* pixel = part->row(y) + 3 * x;
            // Each pixel of the file carries its own place: red is the low byte of its row, green
            // of its column, blue a fixed 200. So part pixel (0,0) must hold row 600 (600 & 255 =
            // 88) and column 10.
            ASSERT_EQ(pixel[0], (600 + y) & 255) << x << "," << y;
            ASSERT_EQ(pixel[1], (10 + x) & 255) << x << "," << y;
            ASSERT_EQ(pixel[2], 200) << x << "," << y;
        }
}

TEST(PreviewPartTest, AShrunkPartIsInTheShrunkPicturesPixels) {
    TempDir dir;
    const std::string path = dir / "c.ppm";
    writeCoordinatePpm(path, 300, 700);
    // Both loads ask for the picture shrunk to half each way, 150 × 350, and the whole shrunk
    // picture is the reference the part is held against.
    const auto whole = LoadPicturePart(path, kit::ShrinkSize{150, 350}, kit::Box{0, 0, 150, 350});
    const auto part = LoadPicturePart(path, kit::ShrinkSize{150, 350}, kit::Box{20, 100, 60, 140});
    ASSERT_TRUE(whole && part);
    EXPECT_EQ(whole->width(), 150u);
    EXPECT_EQ(whole->height(), 350u);
    ASSERT_EQ(part->width(), 40u);
    ASSERT_EQ(part->height(), 40u);
    for (std::uint32_t y = 0; y < part->height(); ++y)
        ASSERT_EQ(0, std::memcmp(part->row(y), whole->row(100 + y) + 3 * 20, 3 * 40)) << y;
    // Never enlarged past the picture's own size.
    const auto full = LoadPicturePart(path, kit::ShrinkSize{900, 900}, kit::Box{0, 0, 900, 900});
    ASSERT_TRUE(full);
    // Asked for 900 × 900, the load stays at the file's 300 × 700 and the box is cut down to that.
    EXPECT_EQ(full->width(), 300u);
    EXPECT_EQ(full->height(), 700u);
}

TEST(PreviewPartTest, NoPartOutsideThePictureOrOfAFileThatCannotBeRead) {
    TempDir dir;
    const std::string path = dir / "c.ppm";
    writeCoordinatePpm(path, 30, 70);
    // A box starting at row 70 of a 70-row picture holds no row at all, so no part is given.
    EXPECT_FALSE(LoadPicturePart(path, kit::ShrinkSize{30, 70}, kit::Box{0, 70, 30, 90}));
    EXPECT_FALSE(LoadPicturePart(dir / "none.ppm", kit::ShrinkSize{30, 70}, kit::Box{0, 0, 30, 70}));
    // The header promises 30 × 70 pixels but only three bytes follow, so even a box in the last
    // rows cannot be read.
    std::ofstream(dir / "short.ppm", std::ios::binary) << "P6\n30 70\n255\nabc";
    EXPECT_FALSE(LoadPicturePart(dir / "short.ppm", kit::ShrinkSize{30, 70}, kit::Box{0, 60, 30, 70}));
}

}  // namespace
}  // namespace qelvar::test
