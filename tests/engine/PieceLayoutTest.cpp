#include "EngineTestUtils.h"
#include "engine/kit/Io.h"

#include "engine/plan/PieceLayout.h"
#include "engine/plan/ShrinkRule.h"
#include "engine/job/StartChecks.h"
#include "engine/kit/Picture.h"

using namespace qelvar;
using qelvar::test::ListSource;
using qelvar::test::runJob;
using qelvar::test::TempDir;
using qelvar::test::writeCoordinatePpm;

namespace {

using Rects = std::vector<CropRect>;

CutJob gridJob(int columns, int rows, bool reverse = false) {
    CutJob job;
    job.gridColumns = columns;
    job.gridRows = rows;
    job.reverseOrder = reverse;
    return job;
}

CutJob sizeJob(int size, CutDirection direction, bool reverse = false) {
    CutJob job;
    job.pieceSize = size;
    job.direction = direction;
    job.reverseOrder = reverse;
    return job;
}

// A page of plain white with "panels" of busy pixels between the gutters:
// rows outside every gutter differ by far more than any tolerance used here.
kit::Picture comicPage(std::uint32_t width, std::uint32_t height,
                       const std::vector<std::pair<std::uint32_t, std::uint32_t>>& gutters, bool columns = false) {
    kit::Picture page;
    EXPECT_TRUE(page.create(width, height, 24));
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t line = columns ? x : y;
            bool gutter = false;
            for (const auto& [from, to] : gutters) gutter = gutter || (line >= from && line < to);
            const std::uint8_t v = gutter ? 255 : std::uint8_t(((x + y) % 2) * 200);
            std::fill_n(page.row(y) + 3 * x, 3, v);
        }
    return page;
}

// Cut positions along the cutting direction, read from the pieces' spans.
std::vector<std::int64_t> bandEdges(const Rects& rects) {
    std::vector<std::int64_t> edges;
    for (const CropRect& r : rects) edges.push_back(r.top);
    edges.push_back(rects.back().bottom);
    return edges;
}

}  // namespace

TEST(PieceRects, GridsAndPieceSizes) {
    const struct {
        const char* what;
        CutJob job;
        std::uint32_t w, h;
        Rects rects;
    } cases[] = {
        // 10 × 7 in 3 × 2: tiles of 3 × 3, the last column and row dropped
        {"grid",
         gridJob(3, 2),
         10,
         7,
         {{0, 0, 3, 3}, {3, 0, 6, 3}, {6, 0, 9, 3}, {0, 3, 3, 6}, {3, 3, 6, 6}, {6, 3, 9, 6}}},
        // each row right to left, the remainder dropped at the left
        {"grid reversed",
         gridJob(3, 2, true),
         10,
         7,
         {{7, 0, 10, 3}, {4, 0, 7, 3}, {1, 0, 4, 3}, {7, 3, 10, 6}, {4, 3, 7, 6}, {1, 3, 4, 6}}},
        {"grid 1 × 1", gridJob(1, 1), 5, 4, {{0, 0, 5, 4}}},
        {"piece height", sizeJob(4, CutDirection::Horizontal), 3, 10, {{0, 0, 3, 4}, {0, 4, 3, 8}, {0, 8, 3, 10}}},
        {"piece height fits exactly", sizeJob(5, CutDirection::Horizontal), 3, 10, {{0, 0, 3, 5}, {0, 5, 3, 10}}},
        {"piece taller than picture", sizeJob(50, CutDirection::Horizontal), 3, 10, {{0, 0, 3, 10}}},
        {"piece width reversed",
         sizeJob(4, CutDirection::Vertical, true),
         10,
         2,
         {{6, 0, 10, 2}, {2, 0, 6, 2}, {0, 0, 2, 2}}},
    };
    for (const auto& c : cases) EXPECT_EQ(PieceRects(c.job, c.w, c.h), c.rects) << c.what;

    // The equal strips of every run so far, unchanged.
    CutJob strips;
    strips.cutCount = 2;
    EXPECT_EQ(PieceRects(strips, 40, 100), (Rects{{0, 0, 40, 33}, {0, 33, 40, 66}, {0, 66, 40, 99}}));
}

TEST(PieceRects, WorkerWritesEachRectangleOfTheShrunkPicture) {
    TempDir in, out;
    writeCoordinatePpm(in / "p.ppm", 20, 14);
    ListSource rows;
    rows.rows = {in / "p.ppm"};
    const struct {
        const char* prefix;
        CutJob job;
    } cases[] = {{"g", gridJob(3, 2, true)}, {"s", sizeJob(3, CutDirection::Horizontal)}};
    for (const auto& c : cases) {
        CutJob job = c.job;
        job.prefix = c.prefix;
        job.format = OutputFormat::Bmp;
        job.destFolder = out.path().string();
        // Shrunk to 10 × 7 first: the pieces are cut from the shrunk picture.
        job.shrinkEnabled = true;
        job.shrinkSize = 10;
        runJob(job, rows);
        kit::Picture whole;
        ASSERT_TRUE(load(whole, in / "p.ppm"));
        ASSERT_TRUE(ApplyShrink(whole, job));
        const Rects rects = PieceRects(job, whole.width(), whole.height());
        for (std::size_t k = 0; k < rects.size(); ++k) {
            const std::string name = job.prefix + "00000" + (k < 10 ? "0" : "") + std::to_string(k) + ".bmp";
            kit::Picture piece;
            ASSERT_TRUE(load(piece, out / name)) << name;
            const CropRect& r = rects[k];
            ASSERT_EQ(piece.width(), r.right - r.left) << name;
            ASSERT_EQ(piece.height(), r.bottom - r.top) << name;
            for (std::uint32_t y = 0; y < piece.height(); ++y)
                for (std::uint32_t x = 0; x < piece.width(); ++x)
                    ASSERT_EQ(piece.pixel(x, y), whole.pixel(std::uint32_t(r.left) + x, std::uint32_t(r.top) + y))
                        << name << " at " << x << "," << y;
        }
    }
    EXPECT_EQ(out.files().size(), 6u + 3u);
}

TEST(PieceRects, SmartCutsMoveIntoGutters) {
    // 120 rows, gutters at rows 25-29 and 90-95.
    const kit::Picture page = comicPage(8, 120, {{25, 30}, {90, 96}});
    const kit::PictureView pixels = page.view();
    CutJob job;
    job.smartCuts = true;

    // Equal cuts at 40 and 80 move to the nearest cut between plain rows,
    // less than half a piece away: 29 and 91; nothing is dropped.
    job.cutCount = 2;
    EXPECT_EQ(bandEdges(PieceRects(job, 8, 120, &pixels)), (std::vector<std::int64_t>{0, 29, 91, 120}));
    // Read from the bottom, the same gutters take the cuts from the other side.
    job.reverseOrder = true;
    const Rects reversed = PieceRects(job, 8, 120, &pixels);
    EXPECT_EQ(reversed.front(), (CropRect{0, 91, 8, 120}));
    EXPECT_EQ(reversed.back(), (CropRect{0, 0, 8, 29}));
    job.reverseOrder = false;

    // Pieces of at most 50 rows: a cut only moves back, so none grows past 50;
    // the cut at 79 has no gutter within reach and stays.
    job.cutCount = 1;
    job.pieceSize = 50;
    EXPECT_EQ(bandEdges(PieceRects(job, 8, 120, &pixels)), (std::vector<std::int64_t>{0, 29, 79, 120}));

    // Without the pixels, or with smart cuts off, the cuts stay where they fall.
    EXPECT_EQ(bandEdges(PieceRects(job, 8, 120)), (std::vector<std::int64_t>{0, 50, 100, 120}));
}

TEST(PieceRects, SmartCutsWithoutGuttersStayButKeepTheRest) {
    const kit::Picture busy = comicPage(8, 121, {});
    const kit::PictureView pixels = busy.view();
    CutJob job;
    job.smartCuts = true;
    job.cutCount = 2;
    EXPECT_EQ(bandEdges(PieceRects(job, 8, 121, &pixels)), (std::vector<std::int64_t>{0, 40, 80, 121}));
}

TEST(PieceRects, SmartGridColumnsAndTolerance) {
    // Columns 20-23 are plain but for a faint texture of 10 levels.
    kit::Picture page = comicPage(30, 6, {{20, 24}}, true);
    for (std::uint32_t y = 0; y < 6; ++y)
        for (std::uint32_t x = 20; x < 24; ++x) std::fill_n(page.row(y) + 3 * x, 3, std::uint8_t(245 + (y % 2) * 10));
    const kit::PictureView pixels = page.view();
    CutJob job = gridJob(2, 1);
    job.smartCuts = true;
    EXPECT_EQ(PieceRects(job, 30, 6, &pixels), (Rects{{0, 0, 21, 6}, {21, 0, 30, 6}}));
    job.smartTolerance = 10;
    EXPECT_EQ(PieceRects(job, 30, 6, &pixels), (Rects{{0, 0, 21, 6}, {21, 0, 30, 6}}));
    job.smartTolerance = 9;  // the texture is no longer plain
    EXPECT_EQ(PieceRects(job, 30, 6, &pixels), (Rects{{0, 0, 15, 6}, {15, 0, 30, 6}}));
}

TEST(PieceRects, FirstNumberAndEachPicturesOwnPieceField) {
    TempDir in, out;
    writeCoordinatePpm(in / "long.ppm", 2, 150);
    writeCoordinatePpm(in / "short.ppm", 2, 3);
    ListSource rows;
    rows.rows = {in / "long.ppm", in / "short.ppm"};
    CutJob job = sizeJob(1, CutDirection::Horizontal);
    job.format = OutputFormat::Bmp;
    job.destFolder = out.path().string();
    // The second picture is number 100000: the picture field widens for it.
    job.firstNumber = 99999;
    const auto sink = runJob(job, rows);
    EXPECT_FALSE(sink.report.anyFailure());
    const auto files = out.files();
    ASSERT_EQ(files.size(), 153u);
    // 150 pieces need three digits, 3 pieces keep two.
    EXPECT_EQ(files.front(), "099999000.bmp");
    EXPECT_EQ(files[149], "099999149.bmp");
    EXPECT_EQ(files[150], "10000000.bmp");
    EXPECT_EQ(files.back(), "10000002.bmp");
}

TEST(PieceRects, SmartCutsMoveLessThanHalfAPiece) {
    // 100 rows, busy but for one plain row. Equal halves meet at 50; pieces
    // of at most 50 rows end at 50: a cut moves to the plain row only when
    // that leaves it less than half a piece (25 rows) from there.
    CutJob halves;
    halves.smartCuts = true;
    CutJob sized = sizeJob(50, CutDirection::Horizontal);
    sized.smartCuts = true;
    const struct {
        const char* what;
        const CutJob& job;
        std::uint32_t plainRow;
        std::vector<std::int64_t> edges;
    } cases[] = {
        {"30 rows below", halves, 80, {0, 50, 100}},   {"25 rows below", halves, 75, {0, 50, 100}},
        {"24 rows below", halves, 74, {0, 74, 100}},   {"25 rows above", halves, 24, {0, 50, 100}},
        {"24 rows above", halves, 25, {0, 26, 100}},   {"40 rows back", sized, 10, {0, 50, 100}},
        {"24 rows back", sized, 25, {0, 26, 76, 100}},
    };
    for (const auto& c : cases) {
        const kit::Picture page = comicPage(8, 100, {{c.plainRow, c.plainRow + 1}});
        const kit::PictureView pixels = page.view();
        EXPECT_EQ(bandEdges(PieceRects(c.job, 8, 100, &pixels)), c.edges) << c.what;
    }
}

TEST(PieceRects, SmartCutsWeighEveryColourChannel) {
    // Row 40 alternates black with a colour that differs from it in one
    // channel only: it is no gutter, and the cut stays at 50. A row of plain
    // black there does take the cut.
    const struct {
        const char* what;
        kit::Rgba other;
        std::int64_t cut;
    } cases[] = {
        {"red", {255, 0, 0, 255}, 50},
        {"green", {0, 255, 0, 255}, 50},
        {"blue", {0, 0, 255, 255}, 50},
        {"black", {0, 0, 0, 255}, 41},
    };
    CutJob job;
    job.smartCuts = true;
    for (const auto& c : cases) {
        kit::Picture page = comicPage(8, 100, {});
        for (std::uint32_t x = 0; x < 8; ++x) {
            const kit::Rgba colour = x % 2 ? c.other : kit::Rgba{0, 0, 0, 255};
            std::uint8_t* p = page.row(40) + 3 * x;
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
        }
        const kit::PictureView pixels = page.view();
        EXPECT_EQ(bandEdges(PieceRects(job, 8, 100, &pixels)), (std::vector<std::int64_t>{0, c.cut, 100})) << c.what;
    }
}

// Every piece but the first reaches back over its cut line; the cut lines
// themselves do not move, and no piece reaches past the picture's edge.
TEST(PieceRects, OverlapSharesAStripWithThePieceBefore) {
    auto overlapping = [](CutJob job, int overlap) {
        job.overlap = overlap;
        return job;
    };
    CutJob strips;
    strips.cutCount = 2;
    CutJob reversed = strips;
    reversed.reverseOrder = true;
    CutJob columns = strips;
    columns.direction = CutDirection::Vertical;
    const struct {
        const char* what;
        CutJob job;
        std::uint32_t w, h;
        Rects rects;
    } cases[] = {
        {"bands", overlapping(strips, 5), 40, 100, {{0, 0, 40, 33}, {0, 28, 40, 66}, {0, 61, 40, 99}}},
        // in reading order from the bottom: each band reaches down, into the one read before
        {"bands reversed", overlapping(reversed, 5), 40, 100, {{0, 67, 40, 100}, {0, 34, 40, 72}, {0, 1, 40, 39}}},
        {"columns", overlapping(columns, 3), 30, 4, {{0, 0, 10, 4}, {7, 0, 20, 4}, {17, 0, 30, 4}}},
        {"grid, both ways",
         overlapping(gridJob(2, 2), 2),
         10,
         8,
         {{0, 0, 5, 4}, {3, 0, 10, 4}, {0, 2, 5, 8}, {3, 2, 10, 8}}},
        // the last piece holds the rest and still reaches back into the full one before
        {"piece height",
         overlapping(sizeJob(4, CutDirection::Horizontal), 3),
         3,
         10,
         {{0, 0, 3, 4}, {0, 1, 3, 8}, {0, 5, 3, 10}}},
        {"no overlap is today's layout",
         overlapping(strips, 0),
         40,
         100,
         {{0, 0, 40, 33}, {0, 33, 40, 66}, {0, 66, 40, 99}}},
        // more than a piece (as smart cuts can make one) stops at the edge
        {"clamped at the edge", overlapping(strips, 40), 40, 100, {{0, 0, 40, 33}, {0, 0, 40, 66}, {0, 26, 40, 99}}},
    };
    for (const auto& c : cases) EXPECT_EQ(PieceRects(c.job, c.w, c.h), c.rects) << c.what;
}

TEST(PieceRects, OverlapMustStaySmallerThanTheSmallestPiece) {
    CutJob job;
    job.cutCount = 2;  // 100 rows: pieces of 33
    job.overlap = 32;
    EXPECT_TRUE(OverlapFits(job, 40, 100));
    job.overlap = 33;
    EXPECT_FALSE(OverlapFits(job, 40, 100));
    EXPECT_TRUE(OverlapFits(job, 40, 120));  // pieces of 40 there
    // The shrink comes first: 100 rows shrunk to 50 give pieces of 16.
    job.shrinkEnabled = true;
    job.shrinkSize = 20;
    job.overlap = 16;
    EXPECT_FALSE(OverlapFits(job, 40, 100));
    // A grid's columns count as well as its rows.
    CutJob grid = gridJob(4, 2);
    grid.overlap = 10;
    EXPECT_TRUE(OverlapFits(grid, 44, 30));
    EXPECT_FALSE(OverlapFits(grid, 40, 30));
    // A single piece has nothing to overlap.
    CutJob whole;
    whole.cutCount = 0;
    whole.overlap = 500;
    EXPECT_TRUE(OverlapFits(whole, 10, 10));

    // A piece of a set size is known from the settings alone.
    RunSettings settings;
    settings.destFolder = "/o";
    settings.pieceSizeEnabled = true;
    settings.pieceSizeText = "100";
    settings.overlapText = "100";
    StartDecision decision = CheckStart(settings);
    EXPECT_FALSE(decision.accepted);
    EXPECT_EQ(decision.message, kOverlapTooLarge);
    EXPECT_EQ(decision.field, SettingField::Overlap);
    settings.overlapText = "99";
    EXPECT_EQ(CheckStart(settings).job.overlap, 99);
    settings.overlapText = "-1";
    EXPECT_EQ(CheckStart(settings).message, OutOfRangeMessage(0, 1000000));
    settings.overlapText = "x";
    EXPECT_EQ(CheckStart(settings).field, SettingField::Overlap);
}
