// Pyramids: each level the one above box-averaged, cut into tiles as the
// rows come, and each layout's files named and described as its viewers read them.
#include "EngineTestUtils.h"

#include "engine/cut/Pyramid.h"
#include "engine/job/StartChecks.h"
#include "engine/kit/Io.h"
#include "engine/write/PyramidLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

namespace qelvar {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// A picture whose pixels all differ from their neighbours, so that a wrong
// average, a shifted tile or a lost edge shows.
kit::Picture busyPicture(std::uint32_t width, std::uint32_t height, bool alpha) {
    kit::Picture picture;
    // The picture has 24 bits per pixel; when alpha is asked for it is a separate plane, filled
    // through alphaRow below.
    EXPECT_TRUE(picture.create(width, height, 24, alpha));
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = picture.row(y) + 3 * x;
            // Each channel is a different mix of x and y, wrapped to a byte by the cast; pixel
            // (1,0), for example, is red 37, green 5, blue 29 and, with alpha, 47.
            p[0] = std::uint8_t(x * 37 + y * 11);
            p[1] = std::uint8_t(x * 5 + y * 53);
            p[2] = std::uint8_t((x ^ y) * 29);
            if (alpha) picture.alphaRow(y)[x] = std::uint8_t(x * 7 + y * 3 + 40);
        }
    return picture;
}

// The test's own halving: each pixel the mean of its 2 × 2 block (columns
// and rows beyond the edge taken as the last one), rounded half up; rounding
// down drops an odd last row or column.
std::vector<kit::Rgba> halve(const std::vector<kit::Rgba>& pixels, LevelSize from, LevelSize to) {
    // The output size comes from the caller, taken from PyramidLevelSizes, so rounding up or down
    // is decided there and not here.
    std::vector<kit::Rgba> out(std::size_t(to.width) * to.height);
    for (std::uint32_t y = 0; y < to.height; ++y)
        for (std::uint32_t x = 0; x < to.width; ++x) {
            unsigned sum[4] = {};
            for (std::uint32_t dy = 0; dy < 2; ++dy)
                for (std::uint32_t dx = 0; dx < 2; ++dx) {
                    // std::min clamps the block's second row and column to the last one, so at an
                    // odd edge the pixel is averaged with itself: halving a width of 37 to 19, x =
                    // 18 reads column 36 twice.
                    const kit::Rgba& p = pixels[std::size_t(std::min(2 * y + dy, from.height - 1)) * from.width +
                                                std::min(2 * x + dx, from.width - 1)];
                    sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, sum[3] += p.a;
                }
            // Adding 2 before dividing by 4 rounds half up: a sum of 6 gives 2, a sum of 5 gives
            // 1.
            out[std::size_t(y) * to.width + x] = {std::uint8_t((sum[0] + 2) / 4), std::uint8_t((sum[1] + 2) / 4),
                                                  std::uint8_t((sum[2] + 2) / 4), std::uint8_t((sum[3] + 2) / 4)};
        }
    return out;
}

// Every level of the picture as the test makes it.
std::vector<std::vector<kit::Rgba>> referenceLevels(const kit::Picture& picture, const PyramidShape& shape) {
    // Level 0 is the picture itself and each later level halves the one before it, so the index
    // grows as the pictures shrink, matching the level numbers PyramidCut gives its tiles.
    const std::vector<LevelSize> sizes = PyramidLevelSizes(picture.width(), picture.height(), shape);
    std::vector<std::vector<kit::Rgba>> levels(1);
    for (std::uint32_t y = 0; y < picture.height(); ++y)
        for (std::uint32_t x = 0; x < picture.width(); ++x) levels[0].push_back(picture.pixel(x, y));
    for (std::size_t l = 1; l < sizes.size(); ++l) levels.push_back(halve(levels.back(), sizes[l - 1], sizes[l]));
    return levels;
}

// A picture size, the pyramid shape to cut it with, and whether the picture gets an alpha plane.
struct CutCase {
    std::uint32_t width, height;
    PyramidShape shape;
    bool alpha;
};

class PyramidCutTest : public ::testing::TestWithParam<CutCase> {};

// Every tile of every level comes once, covers its span (overlap on inner
// edges only) and holds the picture box-averaged; no row of tiles is taller
// than a tile and its overlaps, so the picture is never held.
TEST_P(PyramidCutTest, TilesAreTheLevelsBoxAveraged) {
    const CutCase& c = GetParam();
    const kit::Picture picture = busyPicture(c.width, c.height, c.alpha);
    const std::vector<LevelSize> sizes = PyramidLevelSizes(c.width, c.height, c.shape);
    const auto levels = referenceLevels(picture, c.shape);
    // Holds the level, column and row of each tile given; a second insert of the same key returns
    // false and fails the check below, which catches a tile delivered twice.
    std::set<std::tuple<int, std::uint32_t, std::uint32_t>> seen;
    const std::atomic<bool> stop{false};
    // The first function gives the shape for a picture size, here always the case's own whatever
    // the size. The second is called once per tile, and the stop flag stays false for the whole
    // run.
    PyramidCut cut([&](std::uint32_t, std::uint32_t) { return c.shape; },
                   [&](const PyramidTile& tile) {
                       EXPECT_TRUE(seen.insert({tile.level, tile.column, tile.row}).second);
                       const LevelSize size = sizes[std::size_t(tile.level)];
                       // The spans are the level pixels each tile covers, overlap included, while
                       // box is where those pixels sit inside the band, so their sizes must agree.
                       const TileSpan xs = TileSpanOf(tile.column, size.width, c.shape);
                       const TileSpan ys = TileSpanOf(tile.row, size.height, c.shape);
                       // The band a tile is read from never holds more rows than a tile and its
                       // overlap on both sides.
                       EXPECT_LE(tile.band->height(), c.shape.tileSize + 2 * c.shape.overlap);
                       EXPECT_EQ(tile.box.right - tile.box.left, xs.end - xs.begin);
                       EXPECT_EQ(tile.box.bottom - tile.box.top, ys.end - ys.begin);
                       EXPECT_EQ(tile.band->hasAlpha(), c.alpha);
                       for (std::uint32_t y = ys.begin; y < ys.end; ++y)
                           for (std::uint32_t x = xs.begin; x < xs.end; ++x) {
                               const kit::Rgba got =
                                   tile.band->pixel(tile.box.left + x - xs.begin, tile.box.top + y - ys.begin);
                               const kit::Rgba want = levels[std::size_t(tile.level)][std::size_t(y) * size.width + x];
                               if (got != want) {
                                   ADD_FAILURE() << "level " << tile.level << " pixel " << x << "," << y;
                                   // Leaving the callback at the first wrong pixel keeps each tile
                                   // to a single reported failure.
                                   return false;
                               }
                           }
                       return true;
                   },
                   stop);
    // The held picture is fed in whole. complete() together with an empty failure message shows
    // every level was finished.
    cut.cutWhole(picture);
    EXPECT_TRUE(cut.complete());
    EXPECT_TRUE(cut.failure().empty());
    std::size_t tiles = 0;
    // Each level contributes its tiles across times its tiles down. With no key seen twice, an
    // equal count means every tile came.
    for (const LevelSize& s : sizes)
        tiles += std::size_t(TileCount(s.width, c.shape.tileSize)) * TileCount(s.height, c.shape.tileSize);
    EXPECT_EQ(seen.size(), tiles);
}

// Fills only the four fields the cases vary; everything else keeps PyramidShape's defaults.
PyramidShape shapeOf(std::uint32_t tile, std::uint32_t overlap, bool roundUp, int levels) {
    PyramidShape shape;
    shape.tileSize = tile;
    shape.overlap = overlap;
    shape.roundUp = roundUp;
    shape.levels = levels;
    return shape;
}

// Odd sizes with and without overlap and alpha, rounding down with tiles of 5 and 4 levels, a
// square picture, a 1 × 1 picture of one level, and a one-row strip whose overlap of 3 is almost
// half its tile of 7.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PyramidCutTest,
    ::testing::Values(CutCase{37, 23, shapeOf(8, 0, true, 7), false}, CutCase{37, 23, shapeOf(8, 2, true, 7), true},
                      CutCase{37, 23, shapeOf(5, 1, false, 4), false}, CutCase{16, 16, shapeOf(8, 1, true, 5), false},
                      CutCase{1, 1, shapeOf(8, 1, true, 1), true}, CutCase{50, 1, shapeOf(7, 3, true, 7), false}));

// The rows a decoder streams give the tiles the picture held whole gives.
TEST(PyramidCut, StreamedRowsGiveTheTilesOfTheWholePicture) {
    TempDir dir;
    const kit::Picture picture = busyPicture(300, 170, false);
    std::vector<std::uint8_t> bytes;
    kit::Error error;
    // The picture is encoded as PNG and written to disk so that a decoder has rows to stream.
    ASSERT_TRUE(kit::encode(picture, bytes, kit::Format::Png, error));
    std::ofstream(dir / "p.png", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const PyramidShape shape = shapeOf(64, 1, true, 9);
    const std::atomic<bool> stop{false};
    // Builds a callback that stores each tile's pixels inside its box, row by row, under its
    // level, column and row, so the two maps compare equal only if both runs give the same tiles
    // with the same pixels.
    const auto collect = [&](std::map<std::tuple<int, std::uint32_t, std::uint32_t>, std::vector<kit::Rgba>>& out) {
        return [&out](const PyramidTile& tile) {
            auto& pixels = out[{tile.level, tile.column, tile.row}];
            for (std::uint32_t y = tile.box.top; y < tile.box.bottom; ++y)
                for (std::uint32_t x = tile.box.left; x < tile.box.right; ++x) pixels.push_back(tile.band->pixel(x, y));
            return true;
        };
    };
    std::map<std::tuple<int, std::uint32_t, std::uint32_t>, std::vector<kit::Rgba>> whole, streamed;
    PyramidCut held([&](std::uint32_t, std::uint32_t) { return shape; }, collect(whole), stop);
    held.cutWhole(picture);
    PyramidCut rows([&](std::uint32_t, std::uint32_t) { return shape; }, collect(streamed), stop);
    kit::Picture ignored;
    // The request hands the cut to kit::load. streamed must come back true, so that the result
    // compared below came from the decoder's rows rather than from a held picture.
    kit::ShrinkRequest request{{}, false, &rows, false};
    ASSERT_TRUE(kit::load(ignored, dir / "p.png", request));
    ASSERT_TRUE(request.streamed);
    EXPECT_TRUE(rows.complete());
    EXPECT_EQ(streamed, whole);
}

// Each layout's level count and tile names for a picture of 1000 × 700.
TEST(PyramidLayout, NamesTilesAsEachLayoutDoes) {
    // The layout and its tile and overlap, the level count expected, the level asked for (0 is the
    // full picture), the tile's column and row, its size in pixels, and the names expected for it.
    struct Case {
        PyramidKind kind;
        std::uint32_t tile, overlap;
        int levels;
        int level;
        std::uint32_t column, row, w, h;
        std::vector<std::string> paths;
    };
    const std::vector<Case> cases = {
        // DeepZoom: level 10 is the picture (2^10 ≥ 1000), level 0 one pixel.
        {PyramidKind::DeepZoom, 254, 1, 11, 0, 3, 2, 239, 193, {"p_files/10/3_2.png"}},
        {PyramidKind::DeepZoom, 254, 1, 11, 10, 0, 0, 1, 1, {"p_files/0/0_0.png"}},
        {PyramidKind::Xyz, 256, 0, 3, 0, 3, 2, 232, 188, {"p/2/3/2.png"}},
        {PyramidKind::Xyz, 256, 0, 3, 2, 0, 0, 250, 175, {"p/0/0/0.png"}},
        // IIIF: the region in the picture's pixels and the size it is scaled to.
        {PyramidKind::Iiif2, 256, 0, 3, 1, 1, 1, 244, 94, {"p/512,512,488,188/244,/0/default.png"}},
        {PyramidKind::Iiif3, 256, 0, 3, 1, 1, 1, 244, 94, {"p/512,512,488,188/244,94/0/default.png"}},
        // A whole level in one tile is also "full", as viewers ask for it.
        {PyramidKind::Iiif2,
         256,
         0,
         3,
         2,
         0,
         0,
         250,
         175,
         {"p/0,0,1000,700/250,/0/default.png", "p/full/250,/0/default.png"}},
        {PyramidKind::Iiif3,
         256,
         0,
         3,
         2,
         0,
         0,
         250,
         175,
         {"p/0,0,1000,700/250,175/0/default.png", "p/full/250,175/0/default.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PyramidKindName(c.kind) + std::string(" level ") + std::to_string(c.level));
        // The layout takes a kind, a base name, an extension, an address prefix (empty here), the
        // picture's size and a shape; PyramidShapeFor works out the level count from that size.
        PyramidLayout layout{c.kind, "p", "png", "", 1000, 700, PyramidShapeFor(c.kind, c.tile, c.overlap, 1000, 700)};
        EXPECT_EQ(layout.shape.levels, c.levels);
        std::vector<std::string> paths = layout.tilePaths(c.level, c.column, c.row, c.w, c.h);
        // IIIF can give one tile two names, so both lists are compared sorted.
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, c.paths);
    }
}

// Zoomify sizes tiers by halving and rounding down, numbers tiles from the
// smallest tier up, and starts a new TileGroup every 256 tiles.
TEST(PyramidLayout, ZoomifyGroupsTilesFromTheSmallestTierUp) {
    const PyramidShape shape = PyramidShapeFor(PyramidKind::Zoomify, 16, 0, 1000, 700);
    // 1000×700, 500×350, 250×175, 125×87, 62×43, 31×21, 15×10.
    ASSERT_EQ(shape.levels, 7);
    EXPECT_FALSE(shape.roundUp);
    // Rounding down halves 31 × 21 to 15 × 10, where rounding up would give 16 × 11.
    EXPECT_EQ(PyramidLevelSizes(1000, 700, shape).back(), (LevelSize{15, 10}));
    const PyramidLayout layout{PyramidKind::Zoomify, "z", "jpg", "", 1000, 700, shape};
    // Tier 5 (500×350) starts at tile 1 + 4 + 12 + 48 + 176 = 241.
    EXPECT_EQ(layout.tilePaths(1, 14, 0, 16, 16), std::vector<std::string>{"z/TileGroup0/5-14-0.jpg"});
    // Tier numbers count from the smallest tier, so level 1 is tier 5. Its tile 14 is number 241 +
    // 14 = 255, the last in group 0, while tile 15 is number 256 and opens group 1.
    EXPECT_EQ(layout.tilePaths(1, 15, 0, 16, 16), std::vector<std::string>{"z/TileGroup1/5-15-0.jpg"});
    // Level 6, the 15 × 10 tier, is tier 0 and holds tile number 0.
    EXPECT_EQ(layout.tilePaths(6, 0, 0, 15, 10), std::vector<std::string>{"z/TileGroup0/0-0-0.jpg"});
    const auto descriptors = layout.descriptors();
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_EQ(descriptors[0].first, "z/ImageProperties.xml");
    // NUMTILES is 241 for the five small tiers, plus 32 × 22 = 704 at 500 × 350, plus 63 × 44 =
    // 2772 at 1000 × 700, making 3717.
    EXPECT_EQ(descriptors[0].second,
              "<IMAGE_PROPERTIES WIDTH=\"1000\" HEIGHT=\"700\" NUMTILES=\"3717\" "
              "NUMIMAGES=\"1\" VERSION=\"1.8\" TILESIZE=\"16\" />\n");
    // 3717 tiles make 15 groups.
    const auto folders = layout.folders();
    // 3717 tiles at 256 a group fill groups 0 to 14, the last one only partly.
    EXPECT_EQ(folders.back(), "z/TileGroup14");
}

TEST(PyramidLayout, DescribesDeepZoomAndIiif) {
    const PyramidLayout dz{
        PyramidKind::DeepZoom, "p", "jpg", "", 1000, 700, PyramidShapeFor(PyramidKind::DeepZoom, 254, 1, 1000, 700)};
    // The two names a DeepZoom pyramid puts at the top of the destination: its tile folder and its
    // descriptor.
    EXPECT_EQ(dz.entries(), (std::vector<std::string>{"p_files", "p.dzi"}));
    const std::string dzi = dz.descriptors().at(0).second;
    EXPECT_NE(dzi.find("xmlns=\"http://schemas.microsoft.com/deepzoom/2008\""), std::string::npos);
    EXPECT_NE(dzi.find("Format=\"jpg\" Overlap=\"1\" TileSize=\"254\""), std::string::npos);
    EXPECT_NE(dzi.find("<Size Width=\"1000\" Height=\"700\"/>"), std::string::npos);

    for (const PyramidKind kind : {PyramidKind::Iiif2, PyramidKind::Iiif3}) {
        const PyramidLayout iiif{
            kind, "p", "jpg", "https://example.org/iiif/", 1000, 700, PyramidShapeFor(kind, 256, 0, 1000, 700)};
        const auto [path, json] = iiif.descriptors().at(0);
        EXPECT_EQ(path, "p/info.json");
        const bool v3 = kind == PyramidKind::Iiif3;
        EXPECT_NE(json.find(v3 ? "\"id\": \"https://example.org/iiif/p\"" : "\"@id\": \"https://example.org/iiif/p\""),
                  std::string::npos);
        EXPECT_NE(json.find(v3 ? "\"profile\": \"level0\"" : "level0.json"), std::string::npos);
        EXPECT_NE(json.find("\"width\": 1000,\n  \"height\": 700"), std::string::npos);
        // Three levels give scale factors 1, 2 and 4, and sizes lists only the smallest level,
        // 1000 × 700 halved twice to 250 × 175.
        EXPECT_NE(json.find("\"scaleFactors\": [1, 2, 4]"), std::string::npos);
        EXPECT_NE(json.find("\"sizes\": [{\"width\": 250, \"height\": 175}]"), std::string::npos);
    }
}

// A run: the pyramid's files against its rules, its tiles against the
// picture box-averaged; streamed or held, on one thread or two.
struct RunCase {
    // The value given to setHoldWholeBytes; the cases use 0 and the RunBudget default, the
    // streamed and held runs the comment above names.
    std::uint64_t holdWholeBytes;
    unsigned threads;
};

class PyramidRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(PyramidRunTest, WritesADeepZoomPyramidOfThePicture) {
    TempDir dir;
    const kit::Picture picture = busyPicture(300, 130, true);
    std::vector<std::uint8_t> bytes;
    kit::Error error;
    ASSERT_TRUE(kit::encode(picture, bytes, kit::Format::Png, error));
    std::ofstream(dir / "in.png", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    CutJob job;
    job.destFolder = dir / "out";
    fs::create_directories(job.destFolder);
    job.pyramid = PyramidKind::DeepZoom;
    job.tileSize = 126;
    job.overlap = 2;
    // PNG tiles decode to exactly the pixels written, so they can be compared with the reference
    // levels pixel for pixel.
    job.format = OutputFormat::Png;
    job.cutCount = 0;
    test::ListSource rows;
    rows.rows = {dir / "in.png"};
    test::RecordingSink sink;
    CutWorker worker(job, rows, sink, GetParam().threads);
    worker.setHoldWholeBytes(GetParam().holdWholeBytes);
    // The report run() returns is kept in the sink so that it can be checked alongside the reasons
    // the sink recorded.
    sink.report = worker.run();
    EXPECT_EQ(sink.report.piecesSaved, 1);
    EXPECT_TRUE(sink.reasons.empty());
    // Nothing but the pyramid: no hidden folder is left.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "out")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"00000.dzi", "00000_files"}));

    const PyramidShape shape = PyramidShapeFor(PyramidKind::DeepZoom, 126, 2, 300, 130);
    // 300 halved with rounding up goes 150, 75, 38, 19, 10, 5, 3, 2, 1, which is nine halvings and
    // ten levels.
    ASSERT_EQ(shape.levels, 10);  // 2^9 ≥ 300
    const auto levels = referenceLevels(picture, shape);
    const auto sizes = PyramidLevelSizes(300, 130, shape);
    std::size_t files = 0;
    for (int level = 0; level < shape.levels; ++level) {
        const LevelSize size = sizes[std::size_t(level)];
        // DeepZoom folders count the other way round: level 0, the full picture, lives in folder 9
        // and the smallest level in folder 0.
        const std::string folder = dir / ("out/00000_files/" + std::to_string(shape.levels - 1 - level));
        for (std::uint32_t row = 0; row < TileCount(size.height, 126); ++row)
            for (std::uint32_t column = 0; column < TileCount(size.width, 126); ++column) {
                kit::Picture tile;
                const std::string path = folder + "/" + std::to_string(column) + "_" + std::to_string(row) + ".png";
                ASSERT_TRUE(kit::load(tile, path)) << path;
                ++files;
                const TileSpan xs = TileSpanOf(column, size.width, shape), ys = TileSpanOf(row, size.height, shape);
                ASSERT_EQ(tile.width(), xs.end - xs.begin) << path;
                ASSERT_EQ(tile.height(), ys.end - ys.begin) << path;
                for (std::uint32_t y = 0; y < tile.height(); ++y)
                    for (std::uint32_t x = 0; x < tile.width(); ++x)
                        ASSERT_EQ(tile.pixel(x, y),
                                  levels[std::size_t(level)][std::size_t(ys.begin + y) * size.width + xs.begin + x])
                            << path << " " << x << "," << y;
            }
    }
    std::size_t onDisk = 0;
    // Every regular file under the tile folder is counted; matching the number of tiles loaded
    // shows no stray or extra tile was written.
    for (const auto& e : fs::recursive_directory_iterator(dir / "out/00000_files")) onDisk += e.is_regular_file();
    EXPECT_EQ(onDisk, files);
    // The top level's first inner edge: 126 pixels and 2 of overlap on one side.
    kit::Picture inner;
    ASSERT_TRUE(kit::load(inner, dir / "out/00000_files/9/1_0.png"));
    // At 300 wide, column 1 covers pixels 126 to 252 and column 2 follows it, so both of its sides
    // are inner edges and it gains 2 pixels on each: 126 + 4.
    EXPECT_EQ(inner.width(), 126u + 4u);
}

INSTANTIATE_TEST_SUITE_P(Runs, PyramidRunTest,
                         ::testing::Values(RunCase{0, 1}, RunCase{0, 2}, RunCase{RunBudget{}.holdWholeBytes, 1},
                                           RunCase{RunBudget{}.holdWholeBytes, 2}));

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A picture that breaks off halfway leaves no pyramid and no hidden folder;
// one of the same name already there is left as it was.
TEST(PyramidRun, AFailedPictureLeavesNothingAndReplacesNothing) {
    TempDir dir;
    std::vector<std::uint8_t> bytes;
    kit::Error error;
    ASSERT_TRUE(kit::encode(busyPicture(400, 600, false), bytes, kit::Format::Png, error));
    // Cutting the PNG to half its bytes makes decoding fail partway through the picture.
    bytes.resize(bytes.size() / 2);
    writeFile(dir / "broken.png", bytes);
    fs::create_directories(dir / "out/00000");
    // A folder already bearing the pyramid's name, holding a two-byte info.json, must come through
    // both runs untouched.
    writeFile(dir / "out/00000/info.json", {'{', '}'});
    CutJob job;
    job.destFolder = dir / "out";
    fs::create_directories(job.destFolder);
    job.pyramid = PyramidKind::Iiif3;
    job.cutCount = 0;
    // Both runs use the same output folder, so the second one also finds the original folder just
    // as it was.
    for (const std::uint64_t hold : {std::uint64_t(0), RunBudget{}.holdWholeBytes}) {
        test::ListSource rows;
        rows.rows = {dir / "broken.png"};
        test::RecordingSink sink;
        CutWorker worker(job, rows, sink, 2);
        worker.setHoldWholeBytes(hold);
        sink.report = worker.run();
        EXPECT_EQ(sink.reasons.size(), 1u);
        EXPECT_EQ(sink.report.piecesSaved, 0);
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir / "out")) names.push_back(e.path().string());
        EXPECT_EQ(names.size(), 2u);  // 00000 and its info.json, as they were
    }
}

// A pyramid of the same name is replaced whole; with taken names left alone
// it is skipped.
TEST(PyramidRun, ReplacesOrSkipsAPyramidOfTheSameName) {
    TempDir dir;
    test::writeCoordinatePpm(dir / "a.ppm", 600, 300);
    fs::create_directories(dir / "out/a/9/9");
    // A zoom-9 tile the new pyramid will not have; whether it survives shows whether the old
    // pyramid was kept or replaced whole.
    writeFile(dir / "out/a/9/9/9.jpg", {1});
    CutJob job;
    job.destFolder = dir / "out";
    fs::create_directories(job.destFolder);
    job.pyramid = PyramidKind::Xyz;
    job.naming = NamingMode::KeepName;
    job.cutCount = 0;
    job.skipExisting = true;
    test::ListSource rows;
    rows.rows = {dir / "a.ppm"};
    // With skipExisting set, the existing "a" counts as skipped and its stray tile stays in place.
    test::RecordingSink skipped = test::runJob(job, rows);
    EXPECT_EQ(skipped.report.piecesSkipped, 1);
    EXPECT_TRUE(fs::exists(dir / "out/a/9/9/9.jpg"));
    job.skipExisting = false;
    test::RecordingSink replaced = test::runJob(job, rows, 2);
    EXPECT_EQ(replaced.report.piecesSaved, 1);
    EXPECT_FALSE(fs::exists(dir / "out/a/9"));
    // 600 × 300 in tiles of 256 lies in a square of 1024: zooms 0 to 2, every tile a full square.
    for (const char* tile : {"out/a/0/0/0.jpg", "out/a/2/2/1.jpg", "out/a/1/1/0.jpg"}) {
        kit::Picture picture;
        ASSERT_TRUE(kit::load(picture, dir / tile)) << tile;
        EXPECT_EQ(picture.width(), 256u);
        EXPECT_EQ(picture.height(), 256u);
    }
    // Column 3 at zoom 2 would start at pixel 768, past the picture's 600, and zoom 3 does not
    // exist, so neither is written.
    EXPECT_FALSE(fs::exists(dir / "out/a/2/3"));
    EXPECT_FALSE(fs::exists(dir / "out/a/3"));
}

// A keep-name pyramid named as a picture of the run (one without an
// extension, in the destination) is refused, and the picture left alone.
TEST(PyramidRun, NeverReplacesAPictureOfTheRun) {
    TempDir dir;
    // The picture has no extension and sits in the destination folder itself, which is exactly
    // where a keep-name pyramid of it would go.
    test::writeCoordinatePpm(dir / "scan", 40, 30);
    CutJob job;
    job.destFolder = dir.path().string();
    job.pyramid = PyramidKind::Xyz;
    job.naming = NamingMode::KeepName;
    job.cutCount = 0;
    test::ListSource rows;
    rows.rows = {dir / "scan"};
    const test::RecordingSink sink = test::runJob(job, rows);
    EXPECT_EQ(sink.report.piecesFailed, 1);
    ASSERT_EQ(sink.reasons.size(), 1u);
    EXPECT_NE(sink.reasons[0].find("it would replace a picture of this run"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(dir / "scan"));
}

// A run stopped as its picture's rows come leaves nothing of its pyramid.
TEST(PyramidRun, AStoppedPyramidLeavesNothing) {
    TempDir dir;
    test::writeCoordinatePpm(dir / "a.ppm", 2000, 1500);
    CutJob job;
    job.destFolder = dir / "out";
    fs::create_directories(job.destFolder);
    job.pyramid = PyramidKind::DeepZoom;
    job.tileSize = 254;
    job.overlap = 1;
    job.cutCount = 0;
    test::ListSource rows;
    rows.rows = {dir / "a.ppm"};
    int calls = 0;
    rows.onRowPath = [&](int, test::ListSource&) { ++calls; };
    // The first, unstopped run counts how many times the run asks for a path; that count tells the
    // second run when to stop.
    EXPECT_EQ(test::runJob(job, rows).report.piecesSaved, 1);
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    // The last time the run asks for the path is as it takes up the
    // picture: stopped then, the picture's rows break off at once.
    const int last = calls;
    calls = 0;
    test::RecordingSink sink;
    CutWorker worker(job, rows, sink, 1);
    worker.setHoldWholeBytes(0);
    rows.onRowPath = [&](int, test::ListSource&) {
        // Stopping on the last of those calls lands just as the picture is taken up.
        if (++calls == last) worker.stop();
    };
    sink.report = worker.run();
    EXPECT_TRUE(sink.report.stopped) << calls << " of " << last;
    // The picture counts as done even though stopping it left no piece saved and no reason
    // recorded.
    EXPECT_EQ(sink.report.picturesDone, 1);
    EXPECT_EQ(sink.report.piecesSaved, 0);
    EXPECT_TRUE(sink.reasons.empty());
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST(PyramidRun, ZipHoldsTheWholePyramid) {
    TempDir dir;
    test::writeCoordinatePpm(dir / "a.ppm", 300, 200);
    CutJob job;
    job.destFolder = dir / "out";
    fs::create_directories(job.destFolder);
    job.pyramid = PyramidKind::DeepZoom;
    job.tileSize = 254;
    job.overlap = 1;
    job.cutCount = 0;
    job.archive = ArchiveKind::Zip;
    test::ListSource rows;
    rows.rows = {dir / "a.ppm"};
    test::RecordingSink sink = test::runJob(job, rows, 2);
    EXPECT_EQ(sink.report.piecesSaved, 1);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "out")) names.push_back(e.path().filename().string());
    // The archive is the only entry in the destination; no loose pyramid folder or descriptor is
    // left beside it.
    EXPECT_EQ(names, std::vector<std::string>{"a.zip"});
    // The central directory names the descriptor and a tile in a level's folder.
    std::ifstream zip(dir / "out/a.zip", std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(zip)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("00000.dzi"), std::string::npos);
    // The 300-pixel top level sits in folder 9, and with tiles of 254 it has a column 1.
    EXPECT_NE(content.find("00000_files/9/1_0.jpg"), std::string::npos);
}

// What a pyramid refuses before a run starts.
TEST(PyramidStartChecks, RefusesWhatAPyramidCannotBe) {
    struct Case {
        const char* what;
        std::function<void(RunSettings&)> set;
        // The field the decision should blame, together with a lambda that changes the default
        // settings.
        SettingField field;  // None: accepted
    };
    const std::vector<Case> cases = {
        {"defaults", [](RunSettings&) {}, SettingField::None},
        {"tile size too small", [](RunSettings& s) { s.tileSizeText = "8"; }, SettingField::TileSize},
        {"tile size not a number", [](RunSettings& s) { s.tileSizeText = "x"; }, SettingField::TileSize},
        {"overlap as large as a tile",
         [](RunSettings& s) {
             s.tileSizeText = "64";
             s.overlapText = "64";
         },
         SettingField::Overlap},
        {"overlap outside DeepZoom",
         [](RunSettings& s) {
             s.pyramidIndex = int(PyramidKind::Xyz);
             s.overlapText = "1";
         },
         SettingField::Overlap},
        {"IIIF in PNG",
         [](RunSettings& s) {
             s.pyramidIndex = int(PyramidKind::Iiif2);
             s.overlapText = "0";
             s.formatIndex = int(OutputFormat::Png);
         },
         SettingField::Pyramid},
        {"map tiles in PNG",
         [](RunSettings& s) {
             s.pyramidIndex = int(PyramidKind::Xyz);
             s.overlapText = "0";
             s.formatIndex = int(OutputFormat::Png);
         },
         SettingField::None},
        {"with a grid", [](RunSettings& s) { s.gridEnabled = true; }, SettingField::Pyramid},
        {"joined", [](RunSettings& s) { s.join = true; }, SettingField::Pyramid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSettings settings;
        // These settings on their own are accepted; each case changes only what it names on top of
        // them.
        settings.destFolder = "/tmp";
        settings.pyramidIndex = int(PyramidKind::DeepZoom);
        settings.cutCountText = "0";
        settings.overlapText = "1";
        c.set(settings);
        const StartDecision decision = CheckStart(settings);
        EXPECT_EQ(decision.accepted, c.field == SettingField::None) << decision.message;
        EXPECT_EQ(decision.field, c.field);
        // With no tile size typed, the job takes the default for the chosen kind.
        if (decision.accepted && settings.tileSizeText.empty()) {
            EXPECT_EQ(decision.job.tileSize, int(DefaultTileSize(PyramidKind(settings.pyramidIndex))));
        }
    }
}

}  // namespace
}  // namespace qelvar

namespace qelvar {
namespace {

// Keep-name pyramids are named without an extension, so a.jpg's and a.png's
// would be one and the same: refused before the run, as pieces of one name are.
TEST(PyramidStartChecks, KeepNamePyramidsOfOneStemCollide) {
    TempDir dir;
    // As JPEG pieces each keeps its own name.
    test::writeCoordinatePpm(dir / "a.jpg", 4, 4);
    test::writeCoordinatePpm(dir / "a.jpeg", 4, 4);
    test::ListSource rows;
    rows.rows = {dir / "a.jpg", dir / "a.jpeg"};
    CutJob job;
    job.destFolder = dir.path().string();
    job.naming = NamingMode::KeepName;
    // As plain pieces, a.jpg and a.jpeg keep their extensions, so the two names differ.
    EXPECT_FALSE(FindKeepNameCollision(job, rows));
    job.pyramid = PyramidKind::Zoomify;
    // As a Zoomify pyramid each is named by its stem alone, so both become "a" and collide.
    const auto collision = FindKeepNameCollision(job, rows);
    ASSERT_TRUE(collision);
    EXPECT_EQ(collision->fileName, "a");
}

}  // namespace
}  // namespace qelvar
