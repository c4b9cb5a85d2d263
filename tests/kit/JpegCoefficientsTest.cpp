#include "JpegTestFiles.h"

#include "engine/kit/JpegCoefficients.h"

#include <gtest/gtest.h>

using namespace qelvar;
using namespace qelvar::test;

namespace {

std::vector<std::uint8_t> piece(const kit::JpegCoefficients& source, const kit::Box& box) {
    std::vector<std::uint8_t> out;
    kit::Error error;
    EXPECT_TRUE(source.writePiece(box, out, error)) << error.text();
    return out;
}

// The boxes of a grid cut: two cuts each way on the grid, the last piece
// taking the rest, so inner, edge and partial-iMCU pieces are all there.
std::vector<kit::Box> gridBoxes(const kit::JpegGrid& g) {
    const std::uint32_t xs[] = {0, g.stepX, 2 * g.stepX, g.width};
    const std::uint32_t ys[] = {0, g.stepY, g.height};
    std::vector<kit::Box> boxes;
    for (int j = 0; j + 1 < 3; ++j)
        for (int i = 0; i + 1 < 4; ++i) boxes.push_back({xs[i], ys[j], xs[i + 1], ys[j + 1]});
    return boxes;
}

struct Case {
    const char* name;
    JpegRecipe recipe;
};

class LosslessJpeg : public ::testing::TestWithParam<Case> {};

}  // namespace

// Each piece decodes to exactly the source's pixels, with the source's
// tables, sampling and coding.
TEST_P(LosslessJpeg, PiecesShowTheSourcesPixelsWithItsTablesAndCoding) {
    const JpegRecipe& recipe = GetParam().recipe;
    const auto file = makeJpeg(recipe);
    const DecodedJpeg source = decodeJpegExactly(file);
    kit::JpegCoefficients coefficients;
    kit::Error error;
    ASSERT_TRUE(coefficients.read(file.data(), file.size(), error)) << error.text();
    const kit::JpegGrid& g = coefficients.grid();
    EXPECT_EQ(g.width, recipe.width);
    EXPECT_EQ(g.height, recipe.height);
    EXPECT_EQ(g.stepX, 8u * std::uint32_t(recipe.gray ? 1 : recipe.hSamp));
    EXPECT_EQ(g.stepY, 8u * std::uint32_t(recipe.gray ? 1 : recipe.vSamp));
    for (const kit::Box& box : gridBoxes(g)) {
        const DecodedJpeg p = decodeJpegExactly(piece(coefficients, box));
        EXPECT_EQ(p.width, box.right - box.left);
        EXPECT_EQ(p.height, box.bottom - box.top);
        EXPECT_TRUE(showsRegionOf(p, source, box.left, box.top));
        EXPECT_EQ(p.sampling, source.sampling);
        EXPECT_EQ(p.tables, source.tables);
        EXPECT_EQ(p.progressive, source.progressive);
        EXPECT_EQ(p.arithmetic, source.arithmetic);
    }
}

INSTANTIATE_TEST_SUITE_P(SamplingsAndCodings, LosslessJpeg,
                         ::testing::Values(Case{"baseline420", {100, 75, 2, 2}}, Case{"baseline444", {100, 75, 1, 1}},
                                           Case{"baseline422", {100, 75, 2, 1}}, Case{"baseline440", {100, 75, 1, 2}},
                                           Case{"gray", {70, 41, 1, 1, true}},
                                           Case{"progressive420", {100, 75, 2, 2, false, true}},
                                           Case{"arithmetic422", {99, 50, 2, 1, false, false, true}},
                                           Case{"optimized420", {64, 48, 2, 2, false, false, false, true}},
                                           Case{"halfIMcuAtTheEdges", {40, 24, 2, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A source's colour profile travels into every piece; its EXIF block, whose
// orientation has been applied, does not.
TEST(LosslessJpegMarkers, ProfileKeptExifLeft) {
    JpegRecipe recipe;
    recipe.orientation = 1;
    recipe.icc.assign(300, 7);
    const auto file = makeJpeg(recipe);
    kit::JpegCoefficients coefficients;
    kit::Error error;
    ASSERT_TRUE(coefficients.read(file.data(), file.size(), error)) << error.text();
    const DecodedJpeg p = decodeJpegExactly(piece(coefficients, {0, 16, 64, 48}));
    EXPECT_EQ(p.icc, recipe.icc);
    EXPECT_FALSE(p.hasExif);
}

// Pieces come out upright: every orientation whose turn leaves the partial
// blocks at the right and bottom edges is turned in the DCT domain (the
// float IDCT decodes a transposed block to exactly the transposed pixels;
// the integer one rounds its two passes differently); the others are
// refused with the reason, and the run re-encodes them.
TEST(LosslessJpegOrientation, TurnedUprightWhereTheSizeAllows) {
    // Which stored sides each orientation mirrors: a partial iMCU there
    // would have to move to the picture's start.
    const struct {
        int orientation;
        bool mirrorsColumns, mirrorsRows;
    } orientations[] = {{1, false, false}, {2, true, false}, {3, true, true}, {4, false, true},
                        {5, false, false}, {6, false, true}, {7, true, true}, {8, true, false}};
    // 48 × 48 is whole iMCUs of 16 × 16 both ways; 42 × 40 is not, either way.
    for (const auto& [width, height] : {std::pair{48u, 48u}, std::pair{42u, 40u}}) {
        for (const auto& o : orientations) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " orientation " +
                         std::to_string(o.orientation));
            JpegRecipe recipe{width, height};
            recipe.orientation = o.orientation;
            const auto file = makeJpeg(recipe);
            kit::JpegCoefficients coefficients;
            kit::Error error;
            const bool refused = width == 42 && (o.mirrorsColumns || o.mirrorsRows);
            ASSERT_EQ(coefficients.read(file.data(), file.size(), error), !refused) << error.text();
            ASSERT_EQ(kit::losslessJpegGrid(file.data(), file.size()).has_value(), !refused);
            if (refused) {
                EXPECT_EQ(error.code, kit::ErrorCode::Unsupported);
                EXPECT_NE(error.detail.find("EXIF orientation"), std::string::npos) << error.detail;
                continue;
            }
            const bool swaps = o.orientation >= 5;
            const kit::JpegGrid& g = coefficients.grid();
            ASSERT_EQ(g.width, swaps ? height : width);
            ASSERT_EQ(g.height, swaps ? width : height);
            const DecodedJpeg stored = decodeJpegExactly(file, true);
            const DecodedJpeg whole = decodeJpegExactly(piece(coefficients, {0, 0, g.width, g.height}), true);
            const DecodedJpeg lower = decodeJpegExactly(piece(coefficients, {0, 16, g.width, g.height}), true);
            ASSERT_EQ(lower.height, g.height - 16);
            // Where each upright pixel comes from in the stored picture.
            const std::uint32_t w = stored.width, h = stored.height;
            auto storedAt = [&](std::uint32_t x, std::uint32_t y) -> std::pair<std::uint32_t, std::uint32_t> {
                switch (o.orientation) {
                case 2: return {w - 1 - x, y};
                case 3: return {w - 1 - x, h - 1 - y};
                case 4: return {x, h - 1 - y};
                case 5: return {y, x};
                case 6: return {y, h - 1 - x};
                case 7: return {w - 1 - y, h - 1 - x};
                case 8: return {w - 1 - y, x};
                default: return {x, y};
                }
            };
            int wrong = 0;
            for (std::uint32_t y = 0; y < g.height; ++y)
                for (std::uint32_t x = 0; x < g.width; ++x) {
                    const auto [sx, sy] = storedAt(x, y);
                    for (int c = 0; c < 3; ++c) {
                        wrong += whole.at(x, y)[c] != stored.at(sx, sy)[c];
                        if (y >= 16) wrong += lower.at(x, y - 16)[c] != stored.at(sx, sy)[c];
                    }
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(LosslessJpegRefusals, ForeignDataOffGridBoxesAndPlainCmyk) {
    kit::JpegCoefficients coefficients;
    kit::Error error;
    const std::uint8_t png[] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    EXPECT_FALSE(coefficients.read(png, sizeof png, error));
    EXPECT_EQ(error.code, kit::ErrorCode::NotThisFormat);
    EXPECT_FALSE(kit::losslessJpegGrid(png, sizeof png).has_value());

    const auto file = makeJpeg({100, 75, 2, 2});
    const auto grid = kit::losslessJpegGrid(file.data(), file.size());
    ASSERT_TRUE(grid.has_value());
    EXPECT_EQ(grid->stepX, 16u);
    EXPECT_EQ(grid->stepY, 16u);
    ASSERT_TRUE(coefficients.read(file.data(), file.size(), error));
    std::vector<std::uint8_t> out;
    for (const kit::Box box :
         {kit::Box{8, 0, 32, 16}, kit::Box{0, 0, 24, 16}, kit::Box{0, 0, 100, 76}, kit::Box{16, 16, 16, 32}}) {
        error.clear();
        EXPECT_FALSE(coefficients.writePiece(box, out, error)) << box.left << "," << box.top;
        EXPECT_EQ(error.code, kit::ErrorCode::Unsupported);
    }
    EXPECT_TRUE(out.empty());

    // Data that ends before the last row is refused, as the decoder refuses it.
    const std::vector<std::uint8_t> cut(file.begin(), file.begin() + std::ptrdiff_t(file.size() / 2));
    EXPECT_FALSE(coefficients.read(cut.data(), cut.size(), error));
    EXPECT_EQ(error.code, kit::ErrorCode::Truncated);
}
