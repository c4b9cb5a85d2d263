// The worker with several threads: pictures decoded ahead of their turn must
// never change what a run writes or reports.
#include "EngineTestUtils.h"
#include "engine/kit/Io.h"

#include "engine/kit/Picture.h"

#include <algorithm>
#include <fstream>
#include <functional>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace qelvar;
using qelvar::test::HookedSink;
using qelvar::test::ListSource;
using qelvar::test::RecordingSink;
using qelvar::test::TempDir;
using qelvar::test::writeCoordinatePpm;

namespace {

CutJob bmpJob(const std::filesystem::path& out, int cuts) {
    CutJob job;
    job.format = OutputFormat::Bmp;
    job.cutCount = cuts;
    job.destFolder = out.string();
    return job;
}

bool sameFiles(const TempDir& a, const TempDir& b) {
    if (a.files() != b.files()) return false;
    for (const std::string& name : a.files()) {
        std::ifstream x(a / name, std::ios::binary), y(b / name, std::ios::binary);
        if (!std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y))) return false;
    }
    return true;
}

// A grey picture whose pixel (x, y) is (3x + 5y) mod 256, as a binary PGM.
void writeGreyPgm(const std::string& path, int width, int height) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << width << " " << height << "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out << char((3 * x + 5 * y) & 255);
}

}  // namespace

TEST(ParallelRun, PalettePicturesAreCutToTheirOwnPixels) {
    TempDir in;
    writeGreyPgm(in / "grey.pgm", 37, 21);
    for (unsigned threads : {1u, 3u}) {
        TempDir out;
        ListSource rows;
        rows.rows = {in / "grey.pgm"};
        CutJob job = bmpJob(out.path(), 3);
        job.direction = CutDirection::Vertical;  // columns of 9 pixels, starting mid-byte
        RecordingSink sink;
        CutWorker(job, rows, sink, threads).run();
        ASSERT_EQ(out.files().size(), 4u) << threads;
        for (int k = 0; k < 4; ++k) {
            kit::Picture piece;
            ASSERT_TRUE(load(piece, out / ("000000" + std::to_string(k) + ".bmp")));
            ASSERT_EQ(piece.width(), 9u);
            ASSERT_EQ(piece.height(), 21u);
            for (std::uint32_t y = 0; y < 21; ++y)
                for (std::uint32_t x = 0; x < 9; ++x) {
                    const auto grey = std::uint8_t((3 * (9 * k + x) + 5 * y) & 255);
                    ASSERT_EQ(piece.pixel(x, y), (kit::Rgba{grey, grey, grey, 255})) << k << " " << x << "," << y;
                }
        }
    }
}

TEST(ParallelRun, ListChangedMidRunGivesWhatOneThreadGives) {
    TempDir in;
    const char* names[] = {"a.ppm", "b.ppm", "c.ppm", "d.ppm", "e.ppm"};
    for (int i = 0; i < 5; ++i) writeCoordinatePpm(in / names[i], 10 + i, 30 + 7 * i);
    // After picture 0's first piece, picture b leaves the list and a new
    // picture takes the place of d: pictures decoded ahead for those rows
    // are stale.
    auto run = [&](const TempDir& out, unsigned threads) {
        ListSource rows;
        for (const char* name : names) rows.rows.push_back(in / name);
        HookedSink sink;
        sink.onLine = [&](const std::string& line) {
            if (line != PieceSavedLine(0, 1)) return;
            rows.rows.erase(rows.rows.begin() + 1);
            rows.rows[2] = in / "a.ppm";
        };
        CutWorker(bmpJob(out.path(), 2), rows, sink, threads).run();
        return sink.events;
    };
    TempDir one, many;
    const auto serial = run(one, 1);
    EXPECT_EQ(std::count(serial.begin(), serial.end(), "step"), 4);
    EXPECT_EQ(run(many, 4), serial);
    EXPECT_TRUE(sameFiles(one, many));
}

TEST(ParallelRun, KeepNameConfirmsEachSaveInTurn) {
    TempDir in;
    ListSource rows;
    for (const char* name : {"a.ppm", "b.ppm", "c.ppm"}) {
        writeCoordinatePpm(in / name, 8, 5);
        rows.rows.push_back(in / name);
    }
    auto run = [&](const TempDir& out, unsigned threads) {
        CutJob job = bmpJob(out.path(), 0);
        job.naming = NamingMode::KeepName;
        RecordingSink sink;
        CutWorker(job, rows, sink, threads).run();
        return sink.events;
    };
    TempDir one, many;
    const auto serial = run(one, 1);
    EXPECT_EQ(std::count(serial.begin(), serial.end(), "confirm b.bmp"), 1);
    EXPECT_EQ(run(many, 4), serial);
    EXPECT_TRUE(sameFiles(one, many));
}

TEST(ParallelRun, StopReportsEveryPieceWrittenAndNothingMore) {
    TempDir in, out;
    ListSource rows;
    for (const char* name : {"a.ppm", "b.ppm", "c.ppm"}) {
        writeCoordinatePpm(in / name, 40, 400);
        rows.rows.push_back(in / name);
    }
    CutJob job = bmpJob(out.path(), 99);
    HookedSink sink;
    CutWorker worker(job, rows, sink, 4);
    sink.onLine = [&](const std::string& line) {
        if (line == PieceSavedLine(0, 5)) worker.stop();
    };
    worker.run();
    const auto saved = std::count_if(sink.lines.begin(), sink.lines.end(),
                                     [](const std::string& l) { return l.find("部份成功") != std::string::npos; });
    EXPECT_GE(saved, 5);
    EXPECT_LT(saved, 100);
    EXPECT_EQ(out.files().size(), std::size_t(saved));
    ASSERT_GE(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[sink.events.size() - 2], "line 任务结束");
    EXPECT_EQ(sink.events.back(), "finished");
}

TEST(ParallelRun, StopDuringTheFirstPictureEndsTheRun) {
    TempDir in;
    writeCoordinatePpm(in / "a.ppm", 40, 400);
    writeCoordinatePpm(in / "c.ppm", 40, 400);
    std::ofstream(in / "broken.ppm") << "P6\n40 400\n255\nnot enough";
    for (unsigned threads : {1u, 2u}) {
        TempDir out;
        ListSource rows;
        rows.rows = {in / "a.ppm", in / "broken.ppm", in / "c.ppm"};
        HookedSink sink;
        CutWorker worker(bmpJob(out.path(), 99), rows, sink, threads);
        sink.onLine = [&](const std::string& line) {
            if (line == PieceSavedLine(0, 1)) worker.stop();
        };
        const RunReport report = worker.run();
        // The bar moved for the first picture only; no later picture was
        // looked at, the broken one included.
        EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "step"), 1) << threads;
        EXPECT_TRUE(sink.reasons.empty()) << threads;
        EXPECT_FALSE(report.anyFailure()) << threads;
        ASSERT_GE(sink.lines.size(), 3u);
        for (std::size_t i = 0; i + 2 < sink.lines.size(); ++i)
            EXPECT_EQ(sink.lines[i], PieceSavedLine(0, int(i) + 1)) << threads;
        EXPECT_EQ(sink.lines[sink.lines.size() - 2], kRunStoppedLine);
        EXPECT_EQ(sink.lines.back(), kRunFinishedLine);
        EXPECT_TRUE(report.stopped) << threads;
        EXPECT_EQ(out.files().size(), sink.lines.size() - 2) << threads;
        if (threads == 1) {
            EXPECT_EQ(out.files().size(), 1u);  // nothing was in flight beside the first piece
        }
    }
}

// Memory holds no more pictures than the run has threads: the picture being
// cut and the decodes started ahead of it. A decode starts with its row's
// path, so no row past those may be read while a picture's pieces are saved.
TEST(ParallelRun, DecodesAheadStayWithinTheThreads) {
    const unsigned threads = RunThreads(8);
    if (threads < 2) GTEST_SKIP() << "one core: nothing is decoded ahead";
    TempDir in, out;
    ListSource rows;
    for (int i = 0; i < 12; ++i) {
        rows.rows.push_back(in / ("p" + std::to_string(i) + ".ppm"));
        writeCoordinatePpm(rows.rows.back(), 20, 20);
    }
    HookedSink sink;
    int lastRowRead = -1;
    rows.onRowPath = [&](int row, ListSource&) {
        // The run reads the whole list once before its progress range; only
        // the readings after it lead to decodes.
        if (!sink.events.empty()) lastRowRead = std::max(lastRowRead, row);
    };
    int mostAhead = -1;
    sink.onLine = [&](const std::string& line) {
        for (int r = 0; r < 12; ++r)
            if (line == PieceSavedLine(r, 1)) mostAhead = std::max(mostAhead, lastRowRead - r);
    };
    CutWorker(bmpJob(out.path(), 1), rows, sink, threads).run();
    EXPECT_EQ(out.files().size(), 24u);
    EXPECT_LE(mostAhead, int(threads) - 1);
    EXPECT_GE(mostAhead, 1);  // the other threads do have the next pictures to decode
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QELVAR_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QELVAR_SANITIZED_ALLOCATOR 1
#endif
#endif

// Under ulimit -v every helper thread's own malloc arena reserves address
// space for good, so a picture that failed for memory beside another could
// fail again when tried alone (four 9000 × 9000 pictures with two threads
// under 400 MB). A run so limited allocates from one arena.
// The run is made in a process of its own, started afresh: a process forked
// from this one would inherit the arenas the tests before it made.
TEST(ParallelRun, UnderAnAddressLimitHelperThreadsShareOneArena) {
#if defined(QELVAR_SANITIZED_ALLOCATOR) || !defined(__GLIBC__)
    GTEST_SKIP() << "the arenas are glibc's allocator's";
#else
    constexpr const char* kChild = "QELVAR_ARENA_TEST_CHILD";
    if (std::getenv(kChild)) {
        TempDir in, out;
        ListSource rows;
        for (int i = 0; i < 6; ++i) {
            rows.rows.push_back(in / ("p" + std::to_string(i) + ".ppm"));
            writeCoordinatePpm(rows.rows.back(), 300, 200);
        }
        RecordingSink sink;
        CutWorker(bmpJob(out.path(), 3), rows, sink, 2).run();
        char* text = nullptr;
        std::size_t size = 0;
        FILE* info = ::open_memstream(&text, &size);
        ::malloc_info(0, info);
        std::fclose(info);
        int heaps = 0;
        for (const char* at = text; (at = std::strstr(at, "<heap nr=")); ++at) ++heaps;
        // The heaps, and 100 more when the pieces are not all there.
        ::_exit(heaps + (out.files().size() == 24u ? 0 : 100));
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = rlim_t(64) << 30;  // far above what the run needs
        ::setrlimit(RLIMIT_AS, &limit);
        ::setenv(kChild, "1", 1);
        const std::string filter = "--gtest_filter=ParallelRun.UnderAnAddressLimitHelperThreadsShareOneArena";
        ::execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "heaps, plus 100 when pieces are missing";
#endif
}
