// Cut lines placed by hand: where the layout puts them, how the shrink and
// a block grid move them, how the window's snap settles them, the file that
// carries them, and the pieces a run cuts at them, held whole or streamed.
#include "EngineTestUtils.h"

#include "engine/cut/HandLineSnap.h"
#include "engine/kit/Io.h"
#include "engine/plan/CutsFile.h"
#include "engine/plan/HandLines.h"
#include "engine/plan/PieceLayout.h"

#include <fstream>
#include <limits>
#include <map>

using namespace qelvar;
using qelvar::test::ListSource;
using qelvar::test::RecordingSink;
using qelvar::test::TempDir;
using qelvar::test::writeCoordinatePpm;

namespace {

using Rects = std::vector<CropRect>;

struct LayoutCase {
    const char* name;
    // A plain function pointer, so the table's captureless lambdas convert to it; they set several
    // fields in one expression with the comma operator.
    void (*set)(CutJob&);
    std::uint32_t width, height;
    // Left empty in all but the last case, which passes {8, 8} and expects each line moved to a
    // multiple of 8.
    CutGrid grid;
    Rects expected;
};

// clang-format off
const LayoutCase kLayouts[] = {
    {"bands, the count ignored", [](CutJob& j) { j.cutsAt = {10, 40}, j.cutCount = 7; }, 30, 100, {},
     {{0, 0, 30, 10}, {0, 10, 30, 40}, {0, 40, 30, 100}}},
    {"unsorted and twice", [](CutJob& j) { j.cutsAt = {40, 10, 40}; }, 30, 100, {},
     {{0, 0, 30, 10}, {0, 10, 30, 40}, {0, 40, 30, 100}}},
    {"columns", [](CutJob& j) { j.cutsAt = {7}, j.direction = CutDirection::Vertical; }, 30, 100, {},
     {{0, 0, 7, 100}, {7, 0, 30, 100}}},
    {"reversed: numbered from the far end", [](CutJob& j) { j.cutsAt = {10, 40}, j.reverseOrder = true; }, 30, 100, {},
     {{0, 40, 30, 100}, {0, 10, 30, 40}, {0, 0, 30, 10}}},
    {"overlap reaches back over each line", [](CutJob& j) { j.cutsAt = {10, 40}, j.overlap = 5; }, 30, 100, {},
     {{0, 0, 30, 10}, {0, 5, 30, 40}, {0, 35, 30, 100}}},
    {"a piece size gives way", [](CutJob& j) { j.cutsAt = {60}, j.pieceSize = 10; }, 30, 100, {},
     {{0, 0, 30, 60}, {0, 60, 30, 100}}},
    {"a grid keeps its columns", [](CutJob& j) { j.cutsAt = {30}, j.gridColumns = 2, j.gridRows = 5; }, 100, 100, {},
     {{0, 0, 50, 30}, {50, 0, 100, 30}, {0, 30, 50, 100}, {50, 30, 100, 100}}},
    {"smart cuts leave them where they are", [](CutJob& j) { j.cutsAt = {33}, j.smartCuts = true; }, 30, 100, {},
     {{0, 0, 30, 33}, {0, 33, 30, 100}}},
    {"lines outside are left out", [](CutJob& j) { j.cutsAt = {0, 100, 250}; }, 30, 100, {},
     {{0, 0, 30, 100}}},
    {"block lines, the nearest inside; lines that meet are one", [](CutJob& j) { j.cutsAt = {3, 10, 13, 14, 99}; },
     30, 100, {8, 8}, {{0, 0, 30, 8}, {0, 8, 30, 16}, {0, 16, 30, 96}, {0, 96, 30, 100}}},
};
// clang-format on

TEST(HandLines, LayOutThePieces) {
    // Each case is checked twice: once with no test for plain lines, and once with a test that
    // calls every line plain, which must change nothing for hand lines.
    for (const LayoutCase& c : kLayouts) {
        CutJob job;
        c.set(job);
        SCOPED_TRACE(c.name);
        const Rects rects = PieceRects(job, c.width, c.height, nullptr, c.grid);
        EXPECT_EQ(rects, c.expected);
        // The window's preview asks with the scan's plain lines: the same.
        EXPECT_EQ(PieceRects(
                      job, c.width, c.height, [](bool, std::int64_t) { return true; }, c.grid),
                  c.expected);
    }
}

// The job's lines are in source pixels; PictureCutJob turns them into lines of the shrunk picture.
// A width of 20 shrunk to 10 halves the height too, so 50 goes to 25 and 120 to 60, while 121 goes
// to 61 and stays apart from 120's line.
TEST(HandLines, CountInSourcePixelsThroughTheShrink) {
    CutJob job;
    job.cutsAt = {50, 120, 121};
    job.shrinkEnabled = true;
    job.shrinkSize = 10;  // 20 × 300 to 10 × 150
    EXPECT_EQ(PictureCutJob(job, {}, {20, 300}).cutsAt, (std::vector<std::int64_t>{25, 60, 61}));
    // A row's own lines stand in for the job's.
    EXPECT_EQ(PictureCutJob(job, {200}, {20, 300}).cutsAt, (std::vector<std::int64_t>{100}));
    // A picture the shrink leaves alone keeps the lines as they are.
    EXPECT_EQ(PictureCutJob(job, {}, {8, 300}).cutsAt, job.cutsAt);
    // With the shrink off, even a picture wider than the shrink size keeps the job's lines
    // unchanged.
    job.shrinkEnabled = false;
    EXPECT_EQ(PictureCutJob(job, {}, {20, 300}).cutsAt, job.cutsAt);
}

// CutLinesOf reads the lines back from the rects PieceRects laid out. Three cuts of 100 give four
// pieces meeting at 25, 50 and 75, whether the pieces overlap or are numbered from the far end.
TEST(HandLines, TheDrawnLinesBecomeAPicturesOwn) {
    // The lines the window draws are those the pieces lie between, whatever
    // the overlap or reading order.
    for (const bool reverse : {false, true})
        for (const int overlap : {0, 4}) {
            CutJob job;
            job.cutCount = 3;
            job.reverseOrder = reverse;
            job.overlap = overlap;
            EXPECT_EQ(CutLinesOf(job, PieceRects(job, 10, 100), 10, 100), (std::vector<std::int64_t>{25, 50, 75}));
            job.direction = CutDirection::Vertical;
            EXPECT_EQ(CutLinesOf(job, PieceRects(job, 100, 10), 100, 10), (std::vector<std::int64_t>{25, 50, 75}));
            // Reset to a default job, so the vertical direction and cut count of the case above do
            // not carry into the grid case.
            job = CutJob{};
            job.cutsAt = {30, 31};
            job.gridColumns = job.gridRows = 3;
            job.reverseOrder = reverse;
            job.overlap = overlap;
            EXPECT_EQ(CutLinesOf(job, PieceRects(job, 90, 100), 90, 100), job.cutsAt);
        }
    // Back in source pixels, each comes out of the shrink where it was drawn.
    for (const PictureSize source : {PictureSize{20, 300}, PictureSize{7, 333}, PictureSize{2, 9}}) {
        CutJob job;
        job.shrinkEnabled = true;
        // Half the source width, so every source size here is actually shrunk by about half; the
        // floor of 1 keeps the shrink size positive.
        job.shrinkSize = std::max<std::int32_t>(1, std::int32_t(source.width / 2));
        const std::int64_t length = ShrunkSize(job, source.width, source.height).height;
        // Every line strictly inside the shrunk height is tried; 0 and the full length are edges,
        // not cuts. Each one, mapped to source pixels and back, must come out where it was drawn.
        for (std::int64_t line = 1; line < length; ++line) {
            job.cutsAt = HandLinesInSource(job, {line}, source);
            EXPECT_EQ(PictureCutJob(job, {}, source).cutsAt, std::vector<std::int64_t>{line}) << source.height;
        }
    }
}

// HandLinesRefusal returns an empty string when the lines can be used, or else a sentence naming
// the first line or setting that cannot.
TEST(HandLines, ARefusalSaysWhichLineLiesOutside) {
    CutJob job;
    job.cutsAt = {50, 300};
    // A line equal to the picture's length lies on its edge, so 300 is refused for 300 rows and
    // accepted for 301.
    EXPECT_EQ(HandLinesRefusal(job, {20, 300}), "the cut line at 300 lies outside the picture's 300 rows");
    EXPECT_EQ(HandLinesRefusal(job, {20, 301}), "");
    job.direction = CutDirection::Vertical;
    EXPECT_EQ(HandLinesRefusal(job, {20, 301}), "the cut line at 50 lies outside the picture's 20 columns");
    // The overlap is measured against the pieces as cut, after the shrink.
    job = CutJob{};
    job.cutsAt = {40, 50};
    job.overlap = 9;
    EXPECT_EQ(HandLinesRefusal(job, {20, 300}), "");
    // Halving 20 × 300 leaves that piece 5 rows high, and the same overlap of 9 is now refused.
    job.shrinkEnabled = true;
    job.shrinkSize = 10;
    EXPECT_EQ(HandLinesRefusal(job, {20, 300}),
              "the overlap of 9 pixels is not smaller than the smallest piece, 5 pixels");
    // Pieces that keep the picture's name would replace each other.
    job.naming = NamingMode::KeepName;
    // Several pieces under one kept name would overwrite one another, so hand lines with this
    // naming are refused.
    EXPECT_NE(HandLinesRefusal(job, {20, 300}).find("replace each other"), std::string::npos);
}

TEST(HandLines, SnapAsTheWindowPlacesThem) {
    // Plain rows 20-24 and 60 of 100; the reach is 6.
    const auto quiet = [](std::int64_t line) { return (line >= 20 && line <= 24) || line == 60; };
    // A snap holds the test for plain rows, the reach and the block step, in that order as these
    // cases fill it.
    const struct {
        const char* name;
        HandLineSnap snap;
        std::int64_t line, expected;
    } cases[] = {
        {"nothing to snap to", {}, 17, 17},
        {"into the gutter, between two plain rows", {quiet, 6, 1}, 17, 21},
        {"already there", {quiet, 6, 1}, 23, 23},
        {"beside a single plain row when no gutter is near", {quiet, 6, 1}, 57, 60},
        {"out of reach", {quiet, 6, 1}, 40, 40},
        {"block lines", {{}, 0, 8}, 13, 16},
        {"block lines, a tie towards the top", {{}, 0, 8}, 12, 8},
        {"block lines never on the edge", {{}, 0, 8}, 2, 8},
        {"a plain block line first", {quiet, 6, 8}, 18, 24},
        {"clamped inside", {}, 140, 99},
    };
    // Each line snaps in a picture 100 long; 140 is clamped to 99, inside the picture.
    for (const auto& c : cases) EXPECT_EQ(SnapHandLine(c.snap, c.line, 100), c.expected) << c.name;
}

// A 16 × 100 page shrunk to 8 × 50 has its plain band at rows 20 to 29 of the scan, yet the snap
// must answer in source rows.
TEST(HandLines, SnapReadsThePicturesOwnPlainRowsThroughTheShrink) {
    TempDir dir;
    // Rows 40-59 plain white, the rest busy, 16 × 100; shrunk to 8 × 50.
    kit::Picture page;
    ASSERT_TRUE(page.create(16, 100, 24));
    for (std::uint32_t y = 0; y < 100; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) {
            std::uint8_t* p = page.row(y) + 3 * x;
            const bool plain = y >= 40 && y < 60;
            // Busy rows alternate 0 and 200 every two columns, so halving the width still leaves
            // them busy.
            p[0] = p[1] = p[2] = plain ? 255 : std::uint8_t((x / 2 % 2) * 200);
        }
    const std::string path = (dir.path() / "page.png").string();
    kit::Error error;
    ASSERT_TRUE(kit::save(page, path, kit::Format::Png, error));
    CutJob job;
    job.smartCuts = true;
    job.shrinkEnabled = true;
    job.shrinkSize = 8;
    // The scan is built from the shrunk picture, one row at a time, in an immediately called
    // lambda so that it can stay const.
    const QuietLineScan scan = [&] {
        QuietLineScan s(8, 50, job.smartTolerance);
        kit::Picture shrunk = page;
        EXPECT_TRUE(shrunk.qiShrink(8, 50));
        for (std::uint32_t y = 0; y < 50; ++y) s.addRow(y, shrunk.view(kit::Box{0, y, 8, y + 1}));
        return s;
    }();
    const HandLineSnap snap = HandLineSnapFor(job, path, {16, 100}, &scan, 10);
    EXPECT_EQ(SnapHandLine(snap, 35, 100), 41);
    EXPECT_EQ(SnapHandLine(snap, 75, 100), 75);  // out of reach
    // With smart cuts off, the snap ignores the plain rows and the line stays where it was drawn.
    job.smartCuts = false;
    EXPECT_EQ(SnapHandLine(HandLineSnapFor(job, path, {16, 100}, &scan, 10), 35, 100), 35);
}

// Paths under the file's folder are written relative to it, among them one with a space and one
// with a non-ASCII name; c.ppm lies in another folder. Read back, every path comes out whole and
// absolute as it was written.
TEST(HandLines, AFileWrittenReadsBackWithPathsRelativeToIt) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "pages");
    for (const char* name : {"pages/a b.ppm", "pages/二.ppm"}) writeCoordinatePpm((dir.path() / name).string(), 4, 4);
    TempDir elsewhere;
    writeCoordinatePpm((elsewhere.path() / "c.ppm").string(), 4, 4);
    const std::vector<CutsFileEntry> entries = {
        {(dir.path() / "pages/a b.ppm").string(), {1, 3}},
        {(dir.path() / "pages/二.ppm").string(), {2}},
        {(elsewhere.path() / "c.ppm").string(), {1}},
    };
    const std::string file = (dir.path() / "lines.tsv").string();
    std::string error;
    ASSERT_TRUE(WriteCutsFile(file, entries, &error)) << error;
    std::ifstream in(file);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // One line per entry: the relative path, a tab, then the lines joined by commas.
    EXPECT_NE(text.find("\npages/a b.ppm\t1,3\n"), std::string::npos) << text;
    const CutsFileContents read = ReadCutsFile(file);
    EXPECT_TRUE(read.errors.empty());
    ASSERT_EQ(read.entries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.entries[i].path, entries[i].path);
        EXPECT_EQ(read.entries[i].lines, entries[i].lines);
    }
    // A tab inside a name cannot be written in this format, so the write fails, and the file
    // already there keeps its three entries.
    EXPECT_FALSE(WriteCutsFile(file, {{"a\tb.ppm", {1}}}, &error));
    EXPECT_EQ(ReadCutsFile(file).entries.size(), 3u);  // what was there is left whole
}

// A list whose rows may carry lines of their own.
class HandList : public ListSource {
public:
    std::map<int, std::vector<std::int64_t>> cuts;
    // Rows without an entry give an empty list, and those rows are cut at the job's own lines.
    std::vector<std::int64_t> rowCuts(int row) override {
        return cuts.count(row) ? cuts[row] : std::vector<std::int64_t>();
    }
};

// The rows of each piece written, by the coordinate picture's first column
// (its red is the source row, modulo 256), and its size.
std::vector<std::string> piecesOf(const TempDir& dest) {
    // Files that do not load as pictures are skipped. The first byte of a piece's top and bottom
    // rows gives the source rows it spans, modulo 256.
    std::vector<std::string> pieces;
    for (const std::string& name : dest.files()) {
        kit::Picture piece;
        if (!kit::load(piece, (dest.path() / name).string())) continue;
        pieces.push_back(name + " " + std::to_string(piece.width()) + "x" + std::to_string(piece.height()) + " from " +
                         std::to_string(piece.row(0)[0]) + " to " + std::to_string(piece.row(piece.height() - 1)[0]));
    }
    return pieces;
}

// Each run is done twice: a threshold of the largest value holds every picture whole, and 0
// streams every picture.
TEST(HandLines, HeldAndStreamedPicturesAreCutAtTheirLines) {
    TempDir sources;
    const std::string a = (sources.path() / "a.ppm").string(), b = (sources.path() / "b.ppm").string();
    writeCoordinatePpm(a, 20, 300);
    writeCoordinatePpm(b, 20, 200);
    for (const std::uint64_t holdWhole : {std::numeric_limits<std::uint64_t>::max(), std::uint64_t(0)}) {
        SCOPED_TRACE(holdWhole ? "held whole" : "streamed");
        TempDir dest;
        CutJob job;
        job.format = OutputFormat::Png;
        job.destFolder = dest.path().string();
        job.cutsAt = {50, 120, 121};
        HandList list;
        list.rows = {a, b, a};
        // b's own line replaces the job's three, giving pieces 0 to 149 and 150 to 199.
        list.cuts[1] = {150};       // b's own line
        // The second line equals a's height, so the whole row is refused with one failure reason
        // and writes no pieces. Only rows 0 and 1 leave pieces: a's last piece runs from row 121
        // to 299, and 299 mod 256 is 43.
        list.cuts[2] = {250, 300};  // the second line lies on a's edge
        RecordingSink sink;
        CutWorker worker(job, list, sink, 1);
        worker.setHoldWholeBytes(holdWhole);
        worker.run();
        EXPECT_EQ(piecesOf(dest),
                  (std::vector<std::string>{"0000000.png 20x50 from 0 to 49", "0000001.png 20x70 from 50 to 119",
                                            "0000002.png 20x1 from 120 to 120", "0000003.png 20x179 from 121 to 43",
                                            "0000100.png 20x150 from 0 to 149", "0000101.png 20x50 from 150 to 199"}));
        ASSERT_EQ(sink.reasons.size(), 1u);
        EXPECT_EQ(sink.reasons[0], a + ": the cut line at 300 lies outside the picture's 300 rows");
    }
}

// Shrinking 20 × 300 to 10 × 150 moves the line at 100 to 50, so the top piece is 10 × 50.
TEST(HandLines, AShrunkOrGriddedPictureKeepsItsLinesInPlace) {
    TempDir sources;
    const std::string a = (sources.path() / "a.ppm").string();
    writeCoordinatePpm(a, 20, 300);
    for (const std::uint64_t holdWhole : {std::numeric_limits<std::uint64_t>::max(), std::uint64_t(0)}) {
        SCOPED_TRACE(holdWhole ? "held whole" : "streamed");
        TempDir dest;
        CutJob job;
        job.format = OutputFormat::Png;
        job.destFolder = dest.path().string();
        job.cutsAt = {100};
        job.shrinkEnabled = true;
        job.shrinkSize = 10;  // to 10 × 150: the line at 50
        HandList list;
        list.rows = {a};
        RecordingSink sink;
        CutWorker worker(job, list, sink, 1);
        worker.setHoldWholeBytes(holdWhole);
        worker.run();
        std::vector<std::string> names = dest.files();
        ASSERT_EQ(names.size(), 2u);
        kit::Picture top;
        ASSERT_TRUE(kit::load(top, (dest.path() / names[0]).string()));
        EXPECT_EQ(top.width(), 10u);
        EXPECT_EQ(top.height(), 50u);

        TempDir gridDest;
        job.destFolder = gridDest.path().string();
        job.shrinkEnabled = false;
        // Two grid columns and one hand line give four pieces; the line replaces the grid's nine
        // rows, and smart cuts move only the column cut.
        job.gridColumns = 2;
        job.gridRows = 9;
        job.smartCuts = true;  // the columns look for plain lines, the rows stay
        CutWorker gridWorker(job, list, sink, 1);
        gridWorker.setHoldWholeBytes(holdWhole);
        gridWorker.run();
        EXPECT_EQ(piecesOf(gridDest).size(), 4u);
        kit::Picture last;
        ASSERT_TRUE(kit::load(last, (gridDest.path() / "0000003.png").string()));
        EXPECT_EQ(last.height(), 200u);
        // The last piece starts at source row 100, so the hand line was not moved.
        EXPECT_EQ(last.row(0)[0], 100);
    }
}

TEST(HandLines, LosslessJpegMovesThemToBlockLines) {
    TempDir sources, dest;
    kit::Picture photo;
    ASSERT_TRUE(photo.create(32, 64, 24));
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) photo.row(y)[3 * x] = std::uint8_t(x * 7 + y * 3);
    const std::string path = (sources.path() / "photo.jpg").string();
    kit::Error error;
    ASSERT_TRUE(kit::save(photo, path, kit::Format::Jpg, error));
    CutJob job;
    job.lossless = true;
    job.destFolder = dest.path().string();
    job.cutsAt = {15, 49};  // the nearest lines of an 8- or a 16-row grid alike: 16 and 48
    // The snap for a lossless JPEG job has a block step greater than one.
    EXPECT_GT(HandLineSnapFor(job, path, {32, 64}, nullptr, 0).blockStep, 1u);
    HandList list;
    list.rows = {path};
    const RecordingSink sink = test::runJob(job, list);
    // No notice is given, so the pieces were cut losslessly and not re-encoded.
    EXPECT_TRUE(sink.notes.empty());  // cut losslessly, not re-encoded
    std::vector<std::uint32_t> heights;
    for (const std::string& name : dest.files()) {
        kit::Picture piece;
        ASSERT_TRUE(kit::load(piece, (dest.path() / name).string()));
        heights.push_back(piece.height());
    }
    EXPECT_EQ(heights, (std::vector<std::uint32_t>{16, 32, 16}));
}

}  // namespace
