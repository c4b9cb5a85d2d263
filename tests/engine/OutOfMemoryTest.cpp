// Runs short of memory, made deterministic: this test program's own
// operator new refuses every block above a limit the test sets, which is how
// a process under an address-space limit sees a large picture.
#include "EngineTestUtils.h"
#include "RefuseAllocations.h"
#include "engine/kit/Io.h"

#include "engine/kit/Picture.h"

#include <stdexcept>

using namespace qelvar;
// Blocks larger than its size are refused, on every thread, while it lives.
using LargestBlock = qelvar::test::RefuseAllocationsAbove;
using qelvar::test::ListSource;
using qelvar::test::RecordingSink;
using qelvar::test::runJob;
using qelvar::test::TempDir;
using qelvar::test::writeCoordinatePpm;

namespace {

// A gray picture of 100 × 200: 20,000 bytes as decoded, 60,000 once widened
// to colour; a horizontal cut gives strips of 30,000 bytes at 24 bits.
void writeGrayPgm(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n100 200\n255\n";
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 100; ++x) out << char((x + y) & 255);
}

// A black-and-white picture of the same size, which keeps its palette when
// decoded and must be widened whole for the shrink.
void writeBitmapPbm(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P4\n100 200\n";
    for (int i = 0; i < 13 * 200; ++i) out << char(i * 37 & 255);
}

CutJob bmpJob(const TempDir& out, int cuts) {
    CutJob job;
    job.format = OutputFormat::Bmp;
    job.cutCount = cuts;
    job.destFolder = out.path().string();
    return job;
}

}  // namespace

TEST(OutOfMemory, PalettePictureTooLargeToWidenIsCutStripByStrip) {
    TempDir in, out;
    writeGrayPgm(in / "gray.pgm");
    ListSource rows;
    rows.rows = {in / "gray.pgm"};
    RecordingSink sink;
    {
        const LargestBlock limit(40000);  // the strips fit, the whole widened picture does not
        sink = runJob(bmpJob(out, 1), rows);
    }
    EXPECT_EQ(sink.lines,
              (std::vector<std::string>{"转换第0张图片第1部份成功", "转换第0张图片第2部份成功", "任务结束"}));
    kit::Picture piece;
    ASSERT_TRUE(load(piece, out / "0000001.bmp")) << piece.lastError();
    EXPECT_EQ(piece.width(), 100u);
    EXPECT_EQ(piece.height(), 100u);
    EXPECT_EQ(piece.pixel(7, 0), (kit::Rgba{107, 107, 107, 255}));  // row 100, column 7
}

TEST(OutOfMemory, FailedShrinkOrStripIsAFailureNeverAFullSizeSave) {
    TempDir in, out;
    writeGrayPgm(in / "gray.pgm");
    writeGrayPgm(in / "next.pgm");
    writeBitmapPbm(in / "bitmap.pbm");
    ListSource rows;
    rows.rows = {in / "bitmap.pbm"};

    // The shrink needs the picture widened, which memory refuses: the picture
    // fails rather than having its full-size strips saved as if shrunk.
    CutJob shrink = bmpJob(out, 1);
    shrink.shrinkEnabled = true;
    shrink.shrinkSize = 50;
    RecordingSink sink;
    {
        const LargestBlock limit(40000);
        sink = runJob(shrink, rows);
    }
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"转换第ID:0张图片失败", "任务结束"}));
    ASSERT_EQ(sink.reasons.size(), 1u);
    EXPECT_NE(sink.reasons[0].find("memory"), std::string::npos) << sink.reasons[0];
    EXPECT_TRUE(out.files().empty());

    // A gray picture is shrunk as it is decoded, in colour sums of its own:
    // nothing of the full size is widened, and the same limit lets it through.
    rows.rows = {in / "gray.pgm"};
    {
        const LargestBlock limit(40000);
        sink = runJob(shrink, rows);
    }
    EXPECT_EQ(sink.lines,
              (std::vector<std::string>{"转换第0张图片第1部份成功", "转换第0张图片第2部份成功", "任务结束"}));
    for (const auto& file : out.files()) std::filesystem::remove(out / file);

    // Not even a strip fits: each piece fails, and so does the next
    // picture's; nothing is left in the folder, no temporary file either.
    rows.rows = {in / "gray.pgm", in / "next.pgm"};
    {
        const LargestBlock limit(25000);
        sink = runJob(bmpJob(out, 1), rows, 2);
    }
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"保存第0张图片失败", "保存第0张图片失败", "保存第1张图片失败",
                                                    "保存第1张图片失败", "任务结束"}));
    EXPECT_EQ(sink.report.piecesFailed, 4);
    EXPECT_TRUE(out.files().empty());
}

TEST(OutOfMemory, WhateverIsThrownEndsOnlyItsPicture) {
    TempDir in, out;
    writeGrayPgm(in / "a.pgm");
    ListSource rows;
    rows.rows = {in / "a.pgm", in / "a.pgm", in / "a.pgm"};
    int readsOfRow1 = 0;
    rows.onRowPath = [&](int row, ListSource&) {
        // The run reads every row once at its start; the second reading is the picture's own.
        if (row == 1 && ++readsOfRow1 == 2) throw std::runtime_error("the list went away");
    };
    const RecordingSink sink = runJob(bmpJob(out, 0), rows);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"转换第0张图片第1部份成功", "转换第ID:1张图片失败",
                                                    "转换第2张图片第1部份成功", "任务结束"}));
    EXPECT_EQ(sink.reasons, (std::vector<std::string>{": the list went away"}));
    EXPECT_EQ(sink.events.back(), "finished");
}

TEST(OutOfMemory, PiecesInFlightStayWithinTheBudgetWhateverTheThreads) {
    const std::size_t mib = std::size_t(1) << 20;
    // A 16000 × 16000 palette picture cut into 16: strips of 16000 × 1000,
    // each widened (48 MiB) and encoded (about as much again).
    const std::size_t pieceSizes[] = {1, 10 * mib, 96 * mib, 300 * mib};
    for (unsigned threads : {1u, 2u, 16u, 256u}) {
        for (std::size_t bytes : pieceSizes) {
            const int n = PiecesInFlight(threads, bytes);
            EXPECT_GE(n, 1);
            EXPECT_LE(n, int(threads) * 2);
            if (n > 1) {
                EXPECT_LE(std::size_t(n) * bytes, RunBudget{}.heldPiecesBytes) << threads << " threads, " << bytes;
            }
        }
    }
    EXPECT_EQ(PiecesInFlight(16, 96 * mib), 2);
    EXPECT_EQ(PiecesInFlight(2, mib), 4);
}

// Memory that ran short once, with other pieces or pictures in flight, is
// there again a moment later: what failed is tried again alone and saved.
TEST(OutOfMemory, ShortOnceBesideOthersIsTriedAgainAlone) {
    if (RunThreads(2) < 2) GTEST_SKIP() << "needs two cores for anything to run beside anything";
    TempDir in;
    // 400 × 300 at 24 bits: 360,000 bytes as decoded or as read from its
    // file; cut in three, BMP pieces of 120,054 bytes.
    writeCoordinatePpm(in / "a.ppm", 400, 300);
    writeCoordinatePpm(in / "b.ppm", 400, 300);
    writeCoordinatePpm(in / "c.ppm", 400, 300);
    const struct {
        const char* what;
        std::size_t low, high;  // the request refused: only a piece's or only a picture's
    } cases[] = {
        {"a piece's encode", 60'000, 240'000},
        {"a picture's decode", 300'000, SIZE_MAX},
    };
    for (const auto& c : cases) {
        TempDir out;
        ListSource rows;
        rows.rows = {in / "a.ppm", in / "b.ppm", in / "c.ppm"};
        RecordingSink sink;
        bool refused;
        {
            const qelvar::test::RefuseOneAllocation once(c.low, c.high);
            sink = runJob(bmpJob(out, 2), rows, 2);
            refused = once.refused();
        }
        EXPECT_TRUE(refused) << c.what << ": memory never ran short";
        std::vector<std::string> expected;
        for (int r = 0; r < 3; ++r)
            for (int k = 1; k <= 3; ++k) expected.push_back(PieceSavedLine(r, k));
        expected.push_back(kRunFinishedLine);
        EXPECT_EQ(sink.lines, expected) << c.what;
        EXPECT_FALSE(sink.report.anyFailure()) << c.what;
        EXPECT_EQ(out.files().size(), 9u) << c.what;
    }
}
