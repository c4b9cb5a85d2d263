// Spreads split and borders trimmed: where the pages of a picture lie, and
// the pieces a run makes of them, held whole and streamed, checked by pixels.
#include "EngineTestUtils.h"
#include "JpegTestFiles.h"

#include "engine/cut/TrimScan.h"
#include "engine/job/StartChecks.h"
#include "engine/kit/Io.h"
#include "engine/plan/PageFrames.h"
#include "engine/plan/ShrinkRule.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

using namespace qelvar;
using namespace qelvar::test;

namespace {

// These are the border colours the trim cases use; framedPicture's content never produces either.
kit::Rgba kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255};

// A width × height picture: a border of `colour` (left, top, right,
// bottom pixels wide) round content whose pixel (x, y) is (x, y, 100 + x):
// no content pixel is near white or black.
kit::Picture framedPicture(std::uint32_t width, std::uint32_t height, kit::Box content, kit::Rgba colour) {
    // Content channels are 20 + x % 200, 20 + y % 200 and 100 + x % 100, so every content channel
    // lies between 20 and 219 and never matches either border colour. The content box is
    // half-open.
    kit::Picture picture;
    EXPECT_TRUE(picture.create(width, height, 24));
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = picture.row(y) + 3 * x;
            const bool inside = x >= content.left && x < content.right && y >= content.top && y < content.bottom;
            p[0] = inside ? std::uint8_t(20 + x % 200) : colour.r;
            p[1] = inside ? std::uint8_t(20 + y % 200) : colour.g;
            p[2] = inside ? std::uint8_t(100 + x % 100) : colour.b;
        }
    return picture;
}

// Feeds TrimScan one row view at a time, top-down or bottom-up. The same picture then shows
// whether the found box depends on the order rows arrive in, as they do from BMP sources stored
// bottom-up.
std::optional<kit::Box> contentOf(const kit::Picture& picture, int tolerance, bool bottomUp = false) {
    TrimScan scan(picture.width(), picture.height(), tolerance);
    for (std::uint32_t i = 0; i < picture.height(); ++i) {
        const std::uint32_t y = bottomUp ? picture.height() - 1 - i : i;
        scan.addRow(y, picture.view(kit::Box{0, y, picture.width(), y + 1}));
    }
    return scan.content();
}

// An ASSERT failing inside returns from this helper only, not from the calling test.
void save(const kit::Picture& picture, const std::string& path, kit::Format format) {
    kit::Error error;
    ASSERT_TRUE(kit::save(picture, path, format, error)) << error.detail;
}

// Whether the piece at `path` shows exactly `box` of `source`, shrunk as
// `job` shrinks it when given.
::testing::AssertionResult shows(const std::string& path, const kit::Picture& source, kit::Box box,
                                 const CutJob* shrinkJob = nullptr) {
    // Crops a copy of the source to the box and shrinks it through ApplyShrink when a job is
    // given. It then compares the size first and every pixel after, reporting the first pixel that
    // differs.
    kit::Picture piece, expected = source;
    if (!kit::load(piece, path)) return ::testing::AssertionFailure() << "no piece " << path;
    if (!expected.crop(box.left, box.top, box.right, box.bottom) || (shrinkJob && !ApplyShrink(expected, *shrinkJob)))
        return ::testing::AssertionFailure() << "bad box";
    if (piece.width() != expected.width() || piece.height() != expected.height())
        return ::testing::AssertionFailure() << path << " is " << piece.width() << "x" << piece.height()
                                             << ", expected " << expected.width() << "x" << expected.height();
    for (std::uint32_t y = 0; y < piece.height(); ++y)
        for (std::uint32_t x = 0; x < piece.width(); ++x)
            if (!(piece.pixel(x, y) == expected.pixel(x, y)))
                return ::testing::AssertionFailure() << path << ": pixel " << x << "," << y << " differs";
    return ::testing::AssertionSuccess();
}

// Zero cuts make each page a single piece, so piece numbers count pages.
CutJob pngJob(const std::string& dest) {
    CutJob job;
    job.destFolder = dest;
    job.format = OutputFormat::Png;
    job.cutCount = 0;
    return job;
}

// Runs on two threads. A hold-whole threshold of zero streams the picture; otherwise the worker
// keeps its own threshold.
RecordingSink runWith(const CutJob& job, const std::vector<std::string>& paths, bool streamed) {
    ListSource rows;
    rows.rows = paths;
    RecordingSink sink;
    CutWorker worker(job, rows, sink, 2);
    if (streamed) worker.setHoldWholeBytes(0);
    sink.report = worker.run();
    return sink;
}

// Counts every entry in the folder, whether file or not.
std::size_t filesIn(const std::string& folder) {
    const std::filesystem::directory_iterator all(folder);
    return std::size_t(std::distance(begin(all), end(all)));
}

// Names picture 0's pieces: number 7 gives dest + "/0000007.png", and a two-digit number drops the
// extra zero.
std::string piece(const std::string& dest, int number) {
    return dest + "/00000" + (number < 10 ? "0" : "") + std::to_string(number) + ".png";
}

}  // namespace

// A frame splits when width over height exceeds the ratio: 81 by 80 splits and 80 by 80 does not,
// while at 1.5, 140 by 100 stays whole and 160 by 100 splits. The middle is measured from the
// frame's own left, 60 for a frame from 10 to 110. On a block grid of 8 the middle 50 moves to 48,
// the nearer line, and a middle of 12, equally far from 8 and 16, goes to 8. A frame one pixel
// wide never splits, whatever the ratio.
TEST(PageFrames, SpreadsSplitInReadingOrder) {
    struct Case {
        const char* what;
        double ratio;
        bool reverse, keep;
        kit::Box frame;
        CutGrid grid;
        std::vector<kit::Box> pages;
    };
    const Case cases[] = {
        {"a page", 1.0, false, false, {0, 0, 60, 80}, {}, {{0, 0, 60, 80}}},
        {"square is no spread", 1.0, false, false, {0, 0, 80, 80}, {}, {{0, 0, 80, 80}}},
        {"a spread", 1.0, false, false, {0, 0, 81, 80}, {}, {{0, 0, 40, 80}, {40, 0, 81, 80}}},
        {"read right to left", 1.0, true, false, {0, 0, 100, 50}, {}, {{50, 0, 100, 50}, {0, 0, 50, 50}}},
        {"kept before its halves",
         1.0,
         false,
         true,
         {0, 0, 100, 50},
         {},
         {{0, 0, 100, 50}, {0, 0, 50, 50}, {50, 0, 100, 50}}},
        {"under the ratio", 1.5, false, false, {0, 0, 140, 100}, {}, {{0, 0, 140, 100}}},
        {"over the ratio", 1.5, false, false, {0, 0, 160, 100}, {}, {{0, 0, 80, 100}, {80, 0, 160, 100}}},
        {"a trimmed spread", 1.0, false, false, {10, 5, 110, 55}, {}, {{10, 5, 60, 55}, {60, 5, 110, 55}}},
        {"middle to the nearest block line",
         1.0,
         false,
         false,
         {0, 0, 100, 75},
         {8, 8},
         {{0, 0, 48, 75}, {48, 0, 100, 75}}},
        {"a tie goes left", 1.0, false, false, {0, 0, 24, 10}, {8, 8}, {{0, 0, 8, 10}, {8, 0, 24, 10}}},
        {"one column is no spread", 0.1, false, false, {0, 0, 1, 2}, {}, {{0, 0, 1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CutJob job;
        job.splitSpreads = true;
        job.spreadRatio = c.ratio;
        job.reverseOrder = c.reverse;
        job.keepSpreads = c.keep;
        EXPECT_EQ(PagesOf(job, c.frame, c.grid), c.pages);
    }
    // With spread splitting off, even a frame thirty times wider than it is high is one page.
    CutJob off;
    EXPECT_EQ(PagesOf(off, {0, 0, 300, 10}), (std::vector<kit::Box>{{0, 0, 300, 10}}));
}

// The margin widens each side of the found box and is clamped at the picture's edges: 2 minus 5
// stops at 0 and 58 plus 5 stops at 60. With blocks of 8 across and 16 down, the left 10 moves out
// to 8, the right 50 to 56 and the top 10 to 0. The bottom 40 would reach 48 but stops at the
// height, 45.
TEST(PageFrames, TrimmedFrameKeepsTheMarginAndTheBlockGrid) {
    EXPECT_EQ(TrimmedFrame({10, 10, 50, 40}, 0, 60, 50), (kit::Box{10, 10, 50, 40}));
    EXPECT_EQ(TrimmedFrame({10, 10, 50, 40}, 3, 60, 50), (kit::Box{7, 7, 53, 43}));
    EXPECT_EQ(TrimmedFrame({2, 1, 58, 49}, 5, 60, 50), (kit::Box{0, 0, 60, 50}));
    // Block lines outwards; the picture's edge where it is nearer.
    EXPECT_EQ(TrimmedFrame({10, 10, 50, 40}, 0, 60, 45, {8, 16}), (kit::Box{8, 0, 56, 45}));
}

// The border colour is whatever the edges hold, whether white, black or a flat grey; a picture of
// nothing but border yields no box.
TEST(TrimScan, FindsUniformBordersOfAnyColour) {
    struct Case {
        const char* what;
        kit::Box content;
        kit::Rgba border;
        int tolerance;
        std::optional<kit::Box> found;
    };
    const Case cases[] = {
        {"white", {5, 3, 35, 22}, kWhite, 16, kit::Box{5, 3, 35, 22}},
        {"black", {1, 0, 40, 25}, kBlack, 0, kit::Box{1, 0, 40, 25}},
        {"flat grey", {0, 7, 33, 25}, {128, 90, 60, 255}, 16, kit::Box{0, 7, 33, 25}},
        {"no border", {0, 0, 40, 25}, kWhite, 16, kit::Box{0, 0, 40, 25}},
        {"all border", {0, 0, 0, 0}, kWhite, 16, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const kit::Picture picture = framedPicture(40, 25, c.content, c.border);
        EXPECT_EQ(contentOf(picture, c.tolerance), c.found);
        EXPECT_EQ(contentOf(picture, c.tolerance, true), c.found) << "rows bottom-up";
    }
}

TEST(TrimScan, TheToleranceDecidesWhatIsBorder) {
    // A white border whose outer ring is off-white by 10 and whose inner
    // ring is off-white by 30.
    kit::Picture picture = framedPicture(30, 30, {6, 6, 24, 24}, kWhite);
    for (std::uint32_t y = 0; y < 30; ++y)
        for (std::uint32_t x = 0; x < 30; ++x) {
            // ring is the pixel's distance from the nearest edge. Rings 2 and 4 lie inside the
            // white border, which ends at ring 6.
            const std::uint32_t ring = std::min({x, y, 29 - x, 29 - y});
            std::uint8_t* p = picture.row(y) + 3 * x;
            if (ring == 2) p[1] = 245;
            if (ring == 4) p[2] = 225;
        }
    // A channel difference equal to the tolerance still counts as border. At 0, ring 2 is content.
    // At 16, ring 2 is border but ring 4, off by 30, is content. At 30 both are border, leaving
    // the drawn content from 6 to 24.
    EXPECT_EQ(contentOf(picture, 0), (kit::Box{2, 2, 28, 28}));
    EXPECT_EQ(contentOf(picture, 16), (kit::Box{4, 4, 26, 26}));
    EXPECT_EQ(contentOf(picture, 30), (kit::Box{6, 6, 24, 24}));
}

// A run's pieces of trimmed pictures and split spreads, held whole and
// streamed, from PNG (top-down) and BMP (bottom-up) sources.
TEST(PagesRun, PiecesAreThePagesPixels) {
    // Each case runs four times, from PNG and from BMP, each held and streamed, into a fresh
    // numbered folder, and every expected box is checked against the spread's pixels. The trimmed
    // content spans 6 to 90 across and 4 to 33 down, so its middle is 48. Its 29 rows in two equal
    // bands give 14 each: 4 to 18 and 18 to 32. Reading right to left numbers the right half
    // first.
    TempDir dir;
    const kit::Picture spread = framedPicture(96, 40, {6, 4, 90, 33}, kWhite);
    struct Case {
        const char* what;
        void (*set)(CutJob&);
        std::vector<kit::Box> pieces;  // in the order they are numbered
        bool shrunk;
    };
    const Case cases[] = {
        {"trimmed", [](CutJob& j) { j.trim = true; }, {{6, 4, 90, 33}}, false},
        {"trimmed with a margin", [](CutJob& j) { j.trim = true, j.trimMargin = 2; }, {{4, 2, 92, 35}}, false},
        {"split", [](CutJob& j) { j.splitSpreads = true; }, {{0, 0, 48, 40}, {48, 0, 96, 40}}, false},
        // Equal bands leave the odd row out, as every equal cut does.
        {"trimmed, split, each half in two bands",
         [](CutJob& j) { j.trim = true, j.splitSpreads = true, j.cutCount = 1; },
         {{6, 4, 48, 18}, {6, 18, 48, 32}, {48, 4, 90, 18}, {48, 18, 90, 32}},
         false},
        {"split right to left, bands from the bottom",
         [](CutJob& j) { j.splitSpreads = true, j.cutCount = 1, j.reverseOrder = true; },
         {{48, 20, 96, 40}, {48, 0, 96, 20}, {0, 20, 48, 40}, {0, 0, 48, 20}},
         false},
        {"the spread kept before its halves",
         [](CutJob& j) { j.splitSpreads = true, j.keepSpreads = true; },
         {{0, 0, 96, 40}, {0, 0, 48, 40}, {48, 0, 96, 40}},
         false},
        {"each half shrunk on its own",
         [](CutJob& j) { j.trim = true, j.splitSpreads = true, j.shrinkEnabled = true, j.shrinkSize = 20; },
         {{6, 4, 48, 33}, {48, 4, 90, 33}},
         true},
    };
    const std::string png = dir / "spread.png", bmp = dir / "spread.bmp";
    save(spread, png, kit::Format::Png);
    save(spread, bmp, kit::Format::Bmp);
    int run = 0;
    for (const Case& c : cases)
        for (const std::string& source : {png, bmp})
            for (const bool streamed : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + (streamed ? ", streamed " : ", held ") + source);
                const std::string dest = dir / ("out" + std::to_string(run++));
                std::filesystem::create_directories(dest);
                CutJob job = pngJob(dest);
                c.set(job);
                const RecordingSink sink = runWith(job, {source}, streamed);
                EXPECT_FALSE(sink.report.anyFailure());
                // The folder count shows that no piece was written beside the expected ones.
                EXPECT_EQ(filesIn(dest), c.pieces.size());
                for (std::size_t k = 0; k < c.pieces.size(); ++k) {
                    // Each half is shrunk as a picture of its size would be.
                    const kit::Box& box = c.pieces[k];
                    // k is the piece's number, so each case lists its boxes in numbering order.
                    EXPECT_TRUE(shows(piece(dest, int(k)), spread, box, c.shrunk ? &job : nullptr)) << k;
                }
            }
}

// The alpha plane goes with the pages: cut out and shrunk beside the colours.
TEST(PagesRun, PagesKeepTheirAlpha) {
    TempDir dir;
    // Alpha inside the content is 60 + x + y, at most 60 + 84 + 34 = 178, so it varies across each
    // page without wrapping past 255.
    kit::Picture spread = framedPicture(90, 40, {5, 5, 85, 35}, kWhite);
    ASSERT_TRUE(spread.enableAlpha());
    for (std::uint32_t y = 5; y < 35; ++y)
        for (std::uint32_t x = 5; x < 85; ++x) spread.alphaRow(y)[x] = std::uint8_t(60 + x + y);
    save(spread, dir / "spread.png", kit::Format::Png);
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "held");
        const std::string dest = dir / (streamed ? "streamed" : "held");
        std::filesystem::create_directories(dest);
        CutJob job = pngJob(dest);
        job.trim = job.splitSpreads = job.shrinkEnabled = true;
        job.shrinkSize = 16;
        const RecordingSink sink = runWith(job, {dir / "spread.png"}, streamed);
        EXPECT_FALSE(sink.report.anyFailure());
        // The trimmed content spans 5 to 85, so the halves meet at 45, and each is shrunk as the
        // job shrinks it.
        EXPECT_TRUE(shows(piece(dest, 0), spread, {5, 5, 45, 35}, &job));
        EXPECT_TRUE(shows(piece(dest, 1), spread, {45, 5, 85, 35}, &job));
    }
}

TEST(PagesRun, APictureThatIsAllBorderIsKeptWithALine) {
    TempDir dir;
    // A black picture with an empty content box is border everywhere. Trimmed, it raises one note
    // rather than a failure, and its single piece is the whole picture.
    const kit::Picture blank = framedPicture(30, 20, {0, 0, 0, 0}, kBlack);
    save(blank, dir / "blank.png", kit::Format::Png);
    for (const bool streamed : {false, true}) {
        const std::string dest = dir / (streamed ? "streamed" : "held");
        std::filesystem::create_directories(dest);
        CutJob job = pngJob(dest);
        job.trim = true;
        const RecordingSink sink = runWith(job, {dir / "blank.png"}, streamed);
        EXPECT_FALSE(sink.report.anyFailure());
        ASSERT_EQ(sink.notes.size(), 1u);
        EXPECT_NE(sink.notes[0].find("nothing but border: kept as it is"), std::string::npos) << sink.notes[0];
        EXPECT_TRUE(shows(piece(dest, 0), blank, {0, 0, 30, 20}));
    }
}

// A chapter is trimmed as one picture: the side borders its pages share, the
// top of the first and the bottom of the last; the gutter between stays.
TEST(PagesRun, AJoinedChapterIsTrimmedAsOnePicture) {
    TempDir dir;
    // The first page's content spans 4 to 34 across and 8 to 26 down on 40 × 30; the second's
    // spans 6 to 37 across and 3 to 14 down on 40 × 20. Stacked, the sides take the outermost
    // content, 4 and 37. The top is the first page's 8 and the bottom is the second's 14 plus 30,
    // giving the box 4, 8, 37, 44.
    const kit::Picture first = framedPicture(40, 30, {4, 8, 34, 26}, kWhite);
    const kit::Picture second = framedPicture(40, 20, {6, 3, 37, 14}, kWhite);
    save(first, dir / "p1.png", kit::Format::Png);
    save(second, dir / "p2.png", kit::Format::Png);
    // Joined top to bottom, a chapter is always streamed: a first pass finds its border.
    const std::string dest = dir / "out";
    std::filesystem::create_directories(dest);
    CutJob job = pngJob(dest);
    job.trim = true;
    job.join = true;
    const RecordingSink sink = runWith(job, {dir / "p1.png", dir / "p2.png"}, false);
    EXPECT_FALSE(sink.report.anyFailure());
    kit::Picture chapter;
    ASSERT_TRUE(chapter.create(40, 50, 24));
    // Each row is 40 pixels of three bytes, 120 bytes in all, copied from the first page for rows
    // below 30 and from the second after.
    for (std::uint32_t y = 0; y < 50; ++y) std::memcpy(chapter.row(y), y < 30 ? first.row(y) : second.row(y - 30), 120);
    EXPECT_TRUE(shows(piece(dest, 0), chapter, {4, 8, 37, 44}));
}

// Joined, a spread's halves are pages of the chapter in reading order, held
// (BMP, bottom-up) or streamed (PNG), each shrunk to the chapter's width.
TEST(PagesRun, AJoinedSpreadIsJoinedAsItsHalves) {
    TempDir dir;
    // The page is 40 wide, so each 50 × 30 half is scaled to that width, and the chapter is 50 +
    // 24 + 24 = 98 rows.
    const kit::Picture page = framedPicture(40, 50, {0, 0, 40, 50}, kWhite);
    const kit::Picture spread = framedPicture(100, 30, {0, 0, 100, 30}, kWhite);
    save(page, dir / "p1.png", kit::Format::Png);
    for (const auto& [name, format] : {std::pair{"p2.png", kit::Format::Png}, std::pair{"p2.bmp", kit::Format::Bmp}})
        for (const bool reverse : {false, true}) {
            SCOPED_TRACE(std::string(name) + (reverse ? " right to left" : ""));
            save(spread, dir / name, format);
            const std::string dest = dir / (std::string(name) + (reverse ? "-rtl" : "-ltr"));
            std::filesystem::create_directories(dest);
            CutJob job = pngJob(dest);
            job.join = true;
            job.splitSpreads = true;
            job.reverseOrder = reverse;
            const RecordingSink sink = runWith(job, {dir / "p1.png", dir / name}, false);
            EXPECT_FALSE(sink.report.anyFailure());
            // Each half 50 × 30, shrunk to 40 × 24, below the first page.
            kit::Picture left = spread, right = spread;
            ASSERT_TRUE(left.crop(0, 0, 50, 30) && left.qiShrink(40, 24));
            ASSERT_TRUE(right.crop(50, 0, 100, 30) && right.qiShrink(40, 24));
            kit::Picture chapter;
            ASSERT_TRUE(chapter.create(40, 98, 24));
            for (std::uint32_t y = 0; y < 98; ++y) {
                // Rows 50 to 73 show the half read first and rows 74 to 97 the other. Reading
                // right to left swaps which half comes first, and (y - 50) % 24 gives the row
                // within that half.
                const kit::Picture& from = y < 50 ? page : (y < 74) != reverse ? left : right;
                std::memcpy(chapter.row(y), from.row(y < 50 ? y : (y - 50) % 24), 120);
            }
            EXPECT_TRUE(shows(piece(dest, 0), chapter, {0, 0, 40, 98}));
        }
}

// Lossless halves keep the source's blocks: the middle of a 100-pixel spread
// moves to the block line at 48, and a trim to block lines outwards.
TEST(PagesRun, LosslessHalvesAreTheSourcesBlocks) {
    TempDir dir;
    const std::string jpeg = dir / "spread.jpg";
    {
        const auto bytes = makeJpeg({100, 75, 2, 1, false, false, false, false, 75});
        std::ofstream(jpeg, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    const auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), {}};
    };
    // source is the exact decode the halves are compared with region by region, and whose tables
    // the left half must share.
    const DecodedJpeg source = decodeJpegExactly(bytesOf(jpeg));
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "right to left" : "left to right");
        const std::string dest = dir / (reverse ? "rtl" : "ltr");
        std::filesystem::create_directories(dest);
        // The job keeps its default format, so pieces are .jpg. Reading right to left gives the
        // right half number 0, which is why a and b swap roles before widths and regions are
        // checked; no note may be raised.
        CutJob job;
        job.destFolder = dest;
        job.cutCount = 0;
        job.lossless = true;
        job.splitSpreads = true;
        job.reverseOrder = reverse;
        const RecordingSink sink = runWith(job, {jpeg}, false);
        EXPECT_FALSE(sink.report.anyFailure());
        EXPECT_TRUE(sink.notes.empty());
        const DecodedJpeg a = decodeJpegExactly(bytesOf(dest + "/0000000.jpg"));
        const DecodedJpeg b = decodeJpegExactly(bytesOf(dest + "/0000001.jpg"));
        const DecodedJpeg& left = reverse ? b : a;
        const DecodedJpeg& right = reverse ? a : b;
        EXPECT_EQ(left.width, 48u);
        EXPECT_EQ(right.width, 52u);
        EXPECT_TRUE(showsRegionOf(left, source, 0, 0));
        EXPECT_TRUE(showsRegionOf(right, source, 48, 0));
        EXPECT_EQ(left.tables, source.tables);
    }
}

// At the defaults no page is found: the settings' defaults are today's run.
TEST(PagesRun, OffByDefault) {
    // A default job wants no page work. PageSourceJob keeps shrink and lossless while trim is off,
    // but once trim is on, the job it derives has both switched off.
    const CutJob job;
    EXPECT_FALSE(PagesWanted(job));
    CutJob shrunk;
    shrunk.shrinkEnabled = true;
    shrunk.lossless = true;
    EXPECT_TRUE(PageSourceJob(shrunk).shrinkEnabled);
    shrunk.trim = true;
    EXPECT_FALSE(PageSourceJob(shrunk).shrinkEnabled);
    EXPECT_FALSE(PageSourceJob(shrunk).lossless);
}

// The window's settings: read only when switched on, each refusal pointing
// at its control.
TEST(PagesStart, SettingsAreCheckedAndReachTheJob) {
    // The ratio and tolerance texts are not read while their features are off, so nonsense passes.
    // Once split, keep and trim are on, each text is checked and a refusal names its field. Spaces
    // around a number are accepted. A ratio of zero, a comma decimal or nan is refused, as is a
    // tolerance of 256 or a margin of -1.
    RunSettings settings;
    settings.destFolder = "/tmp";
    settings.spreadRatioText = "nonsense";
    settings.trimToleranceText = "nonsense";
    EXPECT_TRUE(CheckStart(settings).accepted);  // both off: never read
    settings.splitSpreads = settings.keepSpreads = settings.trim = true;
    struct Case {
        const char* ratio;
        const char* tolerance;
        const char* margin;
        SettingField refused;
    };
    const Case cases[] = {
        {" 1.25 ", "20", "3", SettingField::None},      {"0", "20", "3", SettingField::SpreadRatio},
        {"1,5", "20", "3", SettingField::SpreadRatio},  {"nan", "20", "3", SettingField::SpreadRatio},
        {"1", "256", "3", SettingField::TrimTolerance}, {"1", "20", "-1", SettingField::TrimMargin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio + std::string(" ") + c.tolerance + " " + c.margin);
        settings.spreadRatioText = c.ratio;
        settings.trimToleranceText = c.tolerance;
        settings.trimMarginText = c.margin;
        const StartDecision d = CheckStart(settings);
        EXPECT_EQ(d.field, c.refused);
        // Only the accepted case reaches the job, which carries the parsed 1.25, 20 and 3.
        if (c.refused != SettingField::None) continue;
        EXPECT_TRUE(d.job.splitSpreads && d.job.keepSpreads && d.job.trim);
        EXPECT_DOUBLE_EQ(d.job.spreadRatio, 1.25);
        EXPECT_EQ(d.job.trimTolerance, 20);
        EXPECT_EQ(d.job.trimMargin, 3);
    }
    settings.spreadRatioText = "1";
    settings.trimMarginText = "0";
    settings.naming = int(NamingMode::KeepName);
    settings.cutCountText = "0";
    EXPECT_EQ(CheckStart(settings).field, SettingField::Naming);  // two halves, one name
    settings.naming = int(NamingMode::Numbered);
    // While pages are still wanted, a DeepZoom pyramid is refused as well, and the refusal points
    // at the pyramid control.
    settings.pyramidIndex = int(PyramidKind::DeepZoom);
    EXPECT_EQ(CheckStart(settings).field, SettingField::Pyramid);
}
