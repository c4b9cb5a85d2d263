/*
 * Exercises the cutting engine on small generated pictures. PieceRects and ApplyShrink are checked
 * as plain functions. CutWorker runs are then driven through ListSource with RecordingSink or
 * HookedSink, and each run is judged by three things: the events and lines the sink records, the
 * RunReport counts, and the files left in a temporary folder. Pieces are read back and their
 * corner pixels compared with the coordinate pattern writeCoordinatePpm writes, so a wrong crop
 * shows up as a wrong value. The runs cover order, failures per picture and per piece, skipped
 * names, stopping, keep-name naming, failed saves and a four-thread run measured against one
 * thread.
 */
#include "EngineTestUtils.h"
#include "engine/plan/PieceLayout.h"
#include "engine/plan/ShrinkRule.h"
#include "engine/kit/Io.h"
#include "engine/kit/Picture.h"

#include <limits>

using namespace qelvar;
using qelvar::test::ListSource;
using qelvar::test::RecordingSink;
using qelvar::test::runJob;
using qelvar::test::TempDir;
using qelvar::test::writeCoordinatePpm;

TEST(PieceRects, HundredPixelExample) {
    CutJob job;
    job.cutCount = 2;
    // Two cuts over 100 rows give three pieces of 100 / 3 = 33 rows, as rectangles of x0, y0, x1,
    // y1; the leftover row 99 is in no piece.
    EXPECT_EQ(PieceRects(job, 40, 100), (std::vector<CropRect>{{0, 0, 40, 33}, {0, 33, 40, 66}, {0, 66, 40, 99}}));
    job.reverseOrder = true;  // far edge first: rows 67-99, 34-66, 1-33
    EXPECT_EQ(PieceRects(job, 40, 100), (std::vector<CropRect>{{0, 67, 40, 100}, {0, 34, 40, 67}, {0, 1, 40, 34}}));
    job.direction = CutDirection::Vertical;
    // Vertical and reversed, the first piece comes from the right edge: columns 67 to 100 of 100.
    EXPECT_EQ(PieceRects(job, 100, 7).front(), (CropRect{67, 0, 100, 7}));
    job.reverseOrder = false;
    EXPECT_EQ(PieceRects(job, 100, 7).back(), (CropRect{66, 0, 99, 7}));
    job.cutCount = 9;  // 5 pixels into 10 pieces: strips of 0
    // Ten pieces over 5 columns are 5 / 10 = 0 wide each, so piece 3 is an empty rectangle.
    EXPECT_EQ(PieceRects(job, 5, 7).at(3), (CropRect{0, 0, 0, 7}));
}

TEST(ApplyShrink, ProportionalAndNeverLarger) {
    const struct {
        std::uint32_t w, h;
        ShrinkBy by;
        int size;
        std::uint32_t nw, nh;
    } cases[] = {
        {800, 600, ShrinkBy::Width, 320, 320, 240},
        {800, 600, ShrinkBy::Height, 240, 320, 240},
        {1920, 1080, ShrinkBy::Height, 240, 426, 240},
        {200, 150, ShrinkBy::Width, 320, 200, 150},
        {200, 150, ShrinkBy::Width, 0, 200, 150},
        {200, 150, ShrinkBy::Width, -5, 200, 150},
        // The other side is truncated, never rounded: 199.8 rows are 199; a
        // side truncated to none keeps one pixel.
        {1000, 3, ShrinkBy::Width, 100, 100, 1},
        {1000, 3, ShrinkBy::Width, 200, 200, 1},
        {3, 1000, ShrinkBy::Height, 200, 1, 200},
        {40, 30, ShrinkBy::Width, 1, 1, 1},
        {1000, 999, ShrinkBy::Width, 200, 200, 199},
        {999, 1000, ShrinkBy::Height, 200, 199, 200},
    };
    for (const auto& c : cases) {
        kit::Picture p;
        // A 24-bit blank picture; only its size matters to ApplyShrink.
        ASSERT_TRUE(p.create(c.w, c.h, 24));
        CutJob job;
        job.shrinkEnabled = true;
        job.shrinkBy = c.by;
        job.shrinkSize = c.size;
        // Scales the other side by size / driven side and truncates: 1920 × 1080 to height 240
        // gives 1920 × 240 / 1080 = 426.67, so 426. A target at or above the current side, or 0,
        // or negative, leaves the picture unchanged.
        ApplyShrink(p, job);
        EXPECT_EQ(p.width(), c.nw) << c.w << "x" << c.h << " to " << c.size;
        EXPECT_EQ(p.height(), c.nh) << c.w << "x" << c.h << " to " << c.size;
    }
}

namespace {

CutJob bmpJob(const TempDir& out, int cuts) {
    CutJob job;
    job.format = OutputFormat::Bmp;
    job.cutCount = cuts;
    // With cut count 0 a picture is saved as one piece; with n cuts it is saved as n + 1 pieces.
    job.destFolder = out.path().string();
    return job;
}

// The source rows and columns a piece holds, read back from the file.
void expectPieceCovers(const std::string& file, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h) {
    kit::Picture piece;
    ASSERT_TRUE(load(piece, file)) << file << ": " << piece.lastError();
    ASSERT_EQ(piece.width(), w) << file;
    ASSERT_EQ(piece.height(), h) << file;
    // The check assumes the coordinate picture stores a pixel's row in red and its column in green
    // (low byte only) with blue 200, so the corners reveal which source area was cut.
    EXPECT_EQ(piece.pixel(0, 0), (kit::Rgba{std::uint8_t(y0), std::uint8_t(x0), 200, 255})) << file;
    EXPECT_EQ(piece.pixel(w - 1, h - 1), (kit::Rgba{std::uint8_t(y0 + h - 1), std::uint8_t(x0 + w - 1), 200, 255}))
        << file;
}

}  // namespace

TEST(CutWorker, EmptyListOnlyFinishes) {
    TempDir out;
    ListSource rows;
    const RecordingSink sink = runJob(bmpJob(out, 1), rows);
    // An empty list emits no range or step events; only the end line and the finished call remain.
    EXPECT_EQ(sink.events, (std::vector<std::string>{"line 任务结束", "finished"}));
}

TEST(CutWorker, CutsBandsAndColumnsInBothOrders) {
    TempDir in, out;
    writeCoordinatePpm(in / "p.ppm", 40, 100);
    ListSource rows;
    rows.rows = {in / "p.ppm"};

    CutJob job = bmpJob(out, 2);
    RecordingSink sink = runJob(job, rows);
    // The piece lines count pieces from 1, while the file names count them from 0.
    EXPECT_EQ(sink.events, (std::vector<std::string>{"range 1", "step", "line 转换第0张图片第1部份成功",
                                                     "line 转换第0张图片第2部份成功", "line 转换第0张图片第3部份成功",
                                                     "line 任务结束", "finished"}));
    expectPieceCovers(out / "0000000.bmp", 0, 0, 40, 33);
    expectPieceCovers(out / "0000001.bmp", 0, 33, 40, 33);
    expectPieceCovers(out / "0000002.bmp", 0, 66, 40, 33);

    job.reverseOrder = true;
    job.prefix = "r";
    runJob(job, rows);
    // Reversed, piece 0 is the bottom band, rows 67 to 99, and piece 2 starts at row 1, since row
    // 0 is the one left out.
    expectPieceCovers(out / "r0000000.bmp", 0, 67, 40, 33);
    expectPieceCovers(out / "r0000002.bmp", 0, 1, 40, 33);

    job.direction = CutDirection::Vertical;
    job.prefix = "v";
    job.cutCount = 3;
    runJob(job, rows);
    // Four vertical strips of 10 columns in reverse: piece 0 is columns 30 to 39, and piece 3 is
    // columns 0 to 9.
    expectPieceCovers(out / "v0000000.bmp", 30, 0, 10, 100);
    expectPieceCovers(out / "v0000003.bmp", 0, 0, 10, 100);
}

TEST(CutWorker, BadPictureAmongGoodOnesGetsOneLineAndItsReason) {
    TempDir in, out;
    writeCoordinatePpm(in / "a.ppm", 8, 8);
    std::ofstream(in / "bad.jpg") << "not a picture";
    ListSource rows;
    // A readable picture, a non-picture, a missing file and the readable one again; the failures
    // must not stop the pictures after them.
    rows.rows = {in / "a.ppm", in / "bad.jpg", in / "missing.png", in / "a.ppm"};
    const RecordingSink sink = runJob(bmpJob(out, 0), rows);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"转换第0张图片第1部份成功", "转换第ID:1张图片失败",
                                                    "转换第ID:2张图片失败", "转换第3张图片第1部份成功", "任务结束"}));
    EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "step"), 4);
    // Row 3's piece is "0000300": the row index picks the name even when earlier rows failed.
    EXPECT_EQ(out.files(), (std::vector<std::string>{"0000000.bmp", "0000300.bmp"}));
    // Each failure comes with its picture and the kit's own reason, and the
    // report counts what the lines say.
    ASSERT_EQ(sink.reasons.size(), 2u);
    EXPECT_EQ(sink.reasons[0].rfind(in / "bad.jpg: ", 0), 0u) << sink.reasons[0];
    EXPECT_EQ(sink.reasons[1].rfind(in / "missing.png: ", 0), 0u) << sink.reasons[1];
    EXPECT_NE(sink.reasons[1].find("No such file"), std::string::npos) << sink.reasons[1];
    EXPECT_EQ(sink.report.picturesFailed, 2);
    EXPECT_EQ(sink.report.piecesFailed, 0);
    // picturesDone counts failed pictures too: all four rows were handled.
    EXPECT_EQ(sink.report.picturesDone, 4);
    EXPECT_EQ(sink.report.piecesSaved, 2);
    EXPECT_FALSE(sink.report.stopped);
    EXPECT_EQ(sink.reported.piecesSaved, 2);  // the sink hears the same at the end
    EXPECT_EQ(sink.reported.picturesFailed, 2);
}

// Held whole or cut as its rows are decoded, a picture's taken names are
// left alone; an archive already there leaves its whole batch alone.
TEST(CutWorker, SkipExistingLeavesTakenNamesAlone) {
    TempDir in;
    writeCoordinatePpm(in / "p.ppm", 10, 30);
    ListSource rows;
    rows.rows = {in / "p.ppm"};
    // Run once with the whole picture held in memory, and once with a hold limit of 0, which
    // forces cutting while decoding.
    for (const std::uint64_t holdWhole : {std::numeric_limits<std::uint64_t>::max(), std::uint64_t(0)}) {
        SCOPED_TRACE(holdWhole ? "held whole" : "streamed");
        TempDir out;
        // A foreign file under the name of piece 1.
        std::ofstream(out / "0000001.bmp") << "mine";
        CutJob job = bmpJob(out, 2);
        job.skipExisting = true;
        RecordingSink sink;
        CutWorker worker(job, rows, sink, 1);
        worker.setHoldWholeBytes(holdWhole);
        sink.report = worker.run();
        EXPECT_EQ(sink.events, (std::vector<std::string>{
                                   "range 1", "step", "line 转换第0张图片第1部份成功", "skipped " + out / "0000001.bmp",
                                   "line 转换第0张图片第3部份成功", "line 任务结束", "finished"}));
        std::ifstream kept(out / "0000001.bmp");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");
        EXPECT_EQ(sink.report.piecesSkipped, 1);
        EXPECT_EQ(sink.report.piecesSaved, 2);
        EXPECT_FALSE(sink.report.anyFailure());
        EXPECT_EQ(out.files(), (std::vector<std::string>{"0000000.bmp", "0000001.bmp", "0000002.bmp"}));

        job.skipExisting = false;  // as ever: the piece replaces the file
        EXPECT_EQ(runJob(job, rows).report.piecesSaved, 3);
        // Without skipping, piece 1 of a 30-row picture cut in three is rows 10 to 19, which
        // replaces "mine".
        expectPieceCovers(out / "0000001.bmp", 0, 10, 10, 10);
    }

    TempDir out;
    // An archive named after the source's stem; with skipExisting set, the whole batch is skipped
    // before any piece is made.
    std::ofstream(out / "p.cbz") << "mine";
    CutJob job = bmpJob(out, 2);
    job.archive = ArchiveKind::Cbz;
    job.skipExisting = true;
    const RecordingSink sink = runJob(job, rows);
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"range 1", "step", "skipped " + out / "p.cbz", "line 任务结束", "finished"}));
    EXPECT_EQ(out.files(), std::vector<std::string>{"p.cbz"});  // no pieces' folder left either
    std::ifstream kept(out / "p.cbz");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");
    EXPECT_EQ(sink.report.piecesSkipped, 1);
}

// Stopped with work left, a run says so before "任务结束" and reports it;
// stopped on its very last piece, it has simply finished.
TEST(CutWorker, StoppedRunSaysSo) {
    TempDir in;
    writeCoordinatePpm(in / "p.ppm", 10, 20);
    const struct {
        std::string stopAfter;
        std::vector<std::string> lines;
        bool stopped;
    } cases[] = {
        {PieceSavedLine(0, 1), {PieceSavedLine(0, 1), "已停止", "任务结束"}, true},
        {PieceSavedLine(1, 2),
         {PieceSavedLine(0, 1), PieceSavedLine(0, 2), PieceSavedLine(1, 1), PieceSavedLine(1, 2), "任务结束"},
         false},
    };
    for (const auto& c : cases) {
        TempDir out;
        ListSource rows;
        rows.rows = {in / "p.ppm", in / "p.ppm"};
        test::HookedSink sink;
        CutWorker worker(bmpJob(out, 1), rows, sink, 1);
        // The hook runs on the worker's line, so stop() is called from inside the run.
        sink.onLine = [&](const std::string& line) {
            if (line == c.stopAfter) worker.stop();
        };
        const RunReport report = worker.run();
        EXPECT_EQ(sink.lines, c.lines) << c.stopAfter;
        EXPECT_EQ(report.stopped, c.stopped) << c.stopAfter;
        EXPECT_EQ(sink.reported.stopped, c.stopped) << c.stopAfter;
    }
}

TEST(CutWorker, StripOfNothingIsNotSaved) {
    TempDir in, out;
    writeCoordinatePpm(in / "narrow.ppm", 5, 4);
    ListSource rows;
    rows.rows = {in / "narrow.ppm"};
    CutJob job = bmpJob(out, 9);
    job.direction = CutDirection::Vertical;
    const RecordingSink sink = runJob(job, rows);
    // Ten failure lines, one per zero-width strip, plus the end line.
    ASSERT_EQ(sink.lines.size(), 11u);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(sink.lines[std::size_t(k)], "保存第0张图片失败");
    EXPECT_TRUE(out.files().empty());
    // Reasons count pieces from 1, so reasons[9] is piece 10.
    EXPECT_EQ(sink.reasons[9], in / "narrow.ppm: piece 10: the picture is too small for this many pieces");
    EXPECT_EQ(sink.report.piecesFailed, 10);
}

TEST(CutWorker, ShrinksBeforeCutting) {
    TempDir in, out;
    writeCoordinatePpm(in / "big.ppm", 80, 60);
    ListSource rows;
    rows.rows = {in / "big.ppm"};
    CutJob job = bmpJob(out, 1);
    job.shrinkEnabled = true;
    // 80 × 60 shrunk to width 40 is 40 × 30; one cut gives 15-row bands.
    job.shrinkSize = 40;
    runJob(job, rows);
    kit::Picture piece;
    ASSERT_TRUE(load(piece, out / "0000001.bmp"));
    EXPECT_EQ(piece.width(), 40u);
    EXPECT_EQ(piece.height(), 15u);
}

TEST(CutWorker, RowsRemovedDuringTheRunAreNotCut) {
    TempDir in, out;
    for (const char* name : {"a.ppm", "b.ppm", "c.ppm"}) writeCoordinatePpm(in / name, 6, 6);
    ListSource rows;
    rows.rows = {in / "a.ppm", in / "b.ppm", in / "c.ppm"};
    // While picture 0 is being cut, the user removes the first row: b moves
    // up to row 0 and the worker goes on with row 1, which is now c.
    bool removed = false;
    // Called as the worker reads the path of a row, which lets the test change the list in the
    // middle of the run.
    rows.onRowPath = [&](int row, ListSource& list) {
        if (row == 1 && !removed) {
            removed = true;
            list.rows.erase(list.rows.begin());
        }
    };
    const RecordingSink sink = runJob(bmpJob(out, 0), rows);
    // The range was taken as 3 at the start, but only two pictures are stepped: a and, after the
    // removal, c at row 1.
    EXPECT_EQ(sink.events.front(), "range 3");
    EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "step"), 2);
    EXPECT_EQ(sink.lines.size(), 3u);
}

TEST(CutWorker, KeepNameConfirmsEachNameAndNeverReplacesASource) {
    TempDir in, out;
    writeCoordinatePpm(in / "photo.ppm", 4, 4);
    // Reading the output back as BMP proves it was encoded as the job's format and not copied from
    // the source.
    writeCoordinatePpm(in / "other.bmp", 4, 4);  // PPM data under a BMP name
    ListSource rows;
    rows.rows = {in / "photo.ppm", in / "other.bmp"};
    CutJob job = bmpJob(out, 0);
    job.naming = NamingMode::KeepName;
    RecordingSink sink = runJob(job, rows);
    // The box shows the name that is written: the stem with the format's extension.
    EXPECT_EQ(sink.events, (std::vector<std::string>{"range 2", "step", "confirm photo.bmp",
                                                     "line 转换第0张图片第1部份成功", "step", "confirm other.bmp",
                                                     "line 转换第1张图片第1部份成功", "line 任务结束", "finished"}));
    EXPECT_EQ(out.files(), (std::vector<std::string>{"other.bmp", "photo.bmp"}));
    kit::Picture bmpInside;
    ASSERT_TRUE(load(bmpInside, out / "other.bmp", kit::Format::Bmp));

    // Into the sources' own folder: other.bmp would replace its source.
    const auto before = std::filesystem::file_size(in / "other.bmp");
    // Writing into the sources' folder: photo.bmp does not clash with photo.ppm, but other.bmp
    // would overwrite its own source and is refused.
    job.destFolder = in.path().string();
    sink = runJob(job, rows);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"转换第0张图片第1部份成功", "保存第1张图片失败", "任务结束"}));
    EXPECT_NE(sink.reasons[0].find("would replace a picture of this run"), std::string::npos) << sink.reasons[0];
    // The source's size is unchanged, so nothing was written over it.
    EXPECT_EQ(std::filesystem::file_size(in / "other.bmp"), before);
}

TEST(CutWorker, FailedSaveLeavesNothingBehind) {
    TempDir in, out;
    writeCoordinatePpm(in / "p.ppm", 4, 4);
    ListSource rows;
    rows.rows = {in / "p.ppm"};
    CutJob job = bmpJob(out, 1);
    // A destination that does not exist: both pieces of the one cut fail to save.
    job.destFolder = out / "gone";
    RecordingSink sink = runJob(job, rows);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"保存第0张图片失败", "保存第0张图片失败", "任务结束"}));

    // A save that cannot be put in place (here a folder holds the name)
    // fails, and what held the name is left as it was.
    std::filesystem::create_directory(out / "0000000.bmp");
    std::ofstream(out / "0000000.bmp/inside") << "keep me";
    job.destFolder = out.path().string();
    sink = runJob(job, rows);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"保存第0张图片失败", "转换第0张图片第2部份成功", "任务结束"}));
    ASSERT_EQ(sink.reasons.size(), 1u);
    EXPECT_EQ(sink.reasons[0].rfind(in / "p.ppm: piece 1 (" + out / "0000000.bmp): ", 0), 0u) << sink.reasons[0];
    EXPECT_TRUE(std::filesystem::exists(out / "0000000.bmp/inside"));
    // No entry starting with ".qelvar-" may remain in the folder after the failed save.
    for (const std::string& name : out.files()) EXPECT_EQ(name.rfind(".qelvar-", 0), std::string::npos) << name;
}

TEST(CutWorker, ParallelRunWritesAndReportsExactlyLikeOneThread) {
    TempDir in, one, many;
    writeCoordinatePpm(in / "a.ppm", 64, 301);
    writeCoordinatePpm(in / "b.ppm", 300, 17);
    // A PPM with only its magic line, so one row fails in both runs and its failure must be
    // reported in the same order.
    std::ofstream(in / "c.ppm") << "P6\n";
    ListSource rows;
    rows.rows = {in / "a.ppm", in / "c.ppm", in / "b.ppm", in / "a.ppm"};
    // Six cuts, reversed, over pictures of 301 rows and 17 rows exercise uneven strips and empty
    // leftovers.
    CutJob job = bmpJob(one, 6);
    job.reverseOrder = true;
    const RecordingSink serial = runJob(job, rows, 1);
    job.destFolder = many.path().string();
    const RecordingSink parallel = runJob(job, rows, 4);
    // Four threads must give the same events in the same order as one thread.
    EXPECT_EQ(serial.events, parallel.events);
    ASSERT_EQ(one.files(), many.files());
    for (const std::string& name : one.files()) {
        std::ifstream a(one / name, std::ios::binary), b(many / name, std::ios::binary);
        // Every piece must match byte for byte between the two runs.
        EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b))) << name;
    }
}
