// A batch's pictures joined into one chapter and cut as one picture: the
// pieces are the pieces of the pages stacked (side by side when vertical),
// pixel for pixel, the wider pages box-shrunk to the narrowest.
#include "EngineTestUtils.h"

#include "engine/source/JoinedPages.h"
#include "engine/plan/PieceLayout.h"
#include "engine/plan/PieceNames.h"
#include "engine/kit/Io.h"

#include <cstring>

using namespace qelvar;
using qelvar::test::RecordingSink;
using qelvar::test::TempDir;

namespace {

// Busy rows between plain gutters every 13 rows (offset by `seed`), so that
// smart cuts move, and every page's pixels are its own.
kit::Picture page(std::uint32_t width, std::uint32_t height, int seed, bool alpha = false) {
    kit::Picture p;
    EXPECT_TRUE(p.create(width, height, 24, alpha));
    for (std::uint32_t y = 0; y < height; ++y) {
        const bool gutter = (y + std::uint32_t(seed)) % 13 >= 9;
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* px = p.row(y) + 3 * x;
            px[0] = gutter ? 250 : std::uint8_t(x * 37 + y * 11 + seed * 50);
            px[1] = gutter ? 251 : std::uint8_t(x * 5 + y * 3);
            px[2] = gutter ? 249 : std::uint8_t((x ^ y) * 9 + seed);
        }
        if (alpha) std::fill_n(p.alphaRow(y), width, std::uint8_t(y % 7 == 0 ? 128 : 255));
    }
    return p;
}

struct PageSpec {
    std::uint32_t width, height;
    kit::Format format = kit::Format::Png;
    bool alpha = false;
};

// A list whose rows fall into batches by folder, as a tree given with -r.
class FolderSource : public LivePictureList {
public:
    std::vector<std::string> paths, folders;
    int rowCount() override { return int(paths.size()); }
    std::string rowPath(int row) override { return paths[std::size_t(row)]; }
    std::string rowFolder(int row) override { return folders[std::size_t(row)]; }
};

struct Written {
    std::vector<std::string> paths;
    std::vector<kit::Picture> pictures;  // as decoded
};

Written writePages(const TempDir& dir, const std::vector<PageSpec>& specs) {
    Written written;
    const char* ext[] = {".png", ".bmp", ".webp", ".jpg"};
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const PageSpec& s = specs[i];
        const int kind = s.format == kit::Format::Png ? 0 : s.format == kit::Format::Bmp ? 1 : 2;
        const std::string path = dir / ("page" + std::to_string(i) + ext[kind]);
        kit::Error error;
        EXPECT_TRUE(kit::save(page(s.width, s.height, int(i), s.alpha), path, s.format, error)) << error.detail;
        kit::Picture decoded;
        EXPECT_TRUE(kit::load(decoded, path));
        written.paths.push_back(path);
        written.pictures.push_back(std::move(decoded));
    }
    return written;
}

// The chapter as a test puts it together: every page decoded whole, shrunk
// to its joined size, and copied in place.
kit::Picture stacked(const CutJob& job, const std::vector<kit::Picture>& pages) {
    std::vector<PictureSize> sizes;
    for (const kit::Picture& p : pages) sizes.push_back({p.width(), p.height()});
    const std::vector<PictureSize> joined = JoinedPageSizes(job, sizes);
    const bool across = job.direction == CutDirection::Vertical;
    std::uint32_t width = 0, height = 0;
    bool alpha = false;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        width = across ? width + joined[i].width : joined[i].width;
        height = across ? joined[i].height : height + joined[i].height;
        alpha = alpha || pages[i].hasAlpha();
    }
    kit::Picture out;
    EXPECT_TRUE(out.create(width, height, 24, alpha));
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        kit::Picture p = pages[i];
        p.increaseBpp(24);
        if (p.width() != joined[i].width || p.height() != joined[i].height) {
            EXPECT_TRUE(p.qiShrink(joined[i].width, joined[i].height));
        }
        for (std::uint32_t y = 0; y < p.height(); ++y) {
            const std::uint32_t oy = across ? y : at + y, ox = across ? at : 0;
            std::memcpy(out.row(oy) + 3 * ox, p.row(y), std::size_t(p.width()) * 3);
            if (alpha) {
                std::uint8_t* a = out.alphaRow(oy) + ox;
                if (p.hasAlpha())
                    std::memcpy(a, p.alphaRow(y), p.width());
                else
                    std::fill_n(a, p.width(), std::uint8_t(255));
            }
        }
        at += across ? p.width() : p.height();
    }
    return out;
}

// Every piece of `chapter` as the job lays them out, against the file written for it.
void expectPieces(const CutJob& job, const kit::Picture& chapter, const std::string& folder, std::int64_t number) {
    CutJob plain = job;
    plain.shrinkEnabled = false;
    const kit::PictureView view = chapter.view();
    const std::vector<CropRect> rects = PieceRects(plain, chapter.width(), chapter.height(), &view);
    NameWidths widths = NameWidthsFor(job.firstNumber + 1, std::int64_t(rects.size()));
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) files += e.is_regular_file();
    EXPECT_EQ(files, rects.size());
    for (std::size_t k = 0; k < rects.size(); ++k) {
        const std::string path = OutputPath(folder, PieceFileName(job, widths, number, std::int64_t(k), ""));
        kit::Picture piece;
        ASSERT_TRUE(kit::load(piece, path)) << path;
        const kit::Box box = kit::clampBox(rects[k].left, rects[k].top, rects[k].right, rects[k].bottom,
                                           chapter.width(), chapter.height());
        ASSERT_EQ(piece.width(), box.right - box.left) << path;
        ASSERT_EQ(piece.height(), box.bottom - box.top) << path;
        int wrong = 0;
        for (std::uint32_t y = 0; y < piece.height(); ++y)
            for (std::uint32_t x = 0; x < piece.width(); ++x) {
                const kit::Rgba got = piece.pixel(x, y), want = chapter.pixel(box.left + x, box.top + y);
                const std::uint8_t* wantAlpha = chapter.alphaRow(box.top + y);
                const std::uint8_t* gotAlpha = piece.alphaRow(y);
                wrong += got.r != want.r || got.g != want.g || got.b != want.b ||
                         (gotAlpha ? gotAlpha[x] : 255) != (wantAlpha ? wantAlpha[box.left + x] : 255);
            }
        EXPECT_EQ(wrong, 0) << path;
    }
}

struct Case {
    const char* name;
    std::vector<PageSpec> pages;
    void (*set)(CutJob&);
};

const Case kCases[] = {
    {"equal widths in bands", {{40, 50}, {40, 37}, {40, 61}}, [](CutJob& j) { j.cutCount = 3; }},
    {"mixed widths, the wider shrunk", {{40, 50}, {57, 44}, {40, 61}, {83, 30}}, [](CutJob& j) { j.pieceSize = 45; }},
    {"smart cuts across the joins",
     {{36, 50}, {36, 37}, {36, 61}},
     [](CutJob& j) { j.pieceSize = 40, j.smartCuts = true; }},
    {"smart cuts, reversed",
     {{36, 50}, {48, 37}, {36, 61}},
     [](CutJob& j) { j.pieceSize = 40, j.smartCuts = true, j.reverseOrder = true; }},
    {"equal smart bands", {{36, 50}, {36, 37}}, [](CutJob& j) { j.cutCount = 2, j.smartCuts = true; }},
    {"grid", {{30, 20}, {45, 33}}, [](CutJob& j) { j.gridColumns = 3, j.gridRows = 2; }},
    {"overlapping pieces", {{30, 40}, {30, 40}, {30, 40}}, [](CutJob& j) { j.pieceSize = 25, j.overlap = 4; }},
    {"shrunk below the narrowest",
     {{40, 20}, {50, 30}},
     [](CutJob& j) { j.cutCount = 1, j.shrinkEnabled = true, j.shrinkSize = 25; }},
    {"held-whole pages among streamed ones",
     {{30, 20}, {30, 25, kit::Format::Bmp}, {45, 22, kit::Format::Webp}, {30, 18}},
     [](CutJob& j) { j.pieceSize = 17, j.smartCuts = true; }},
    {"one page with transparency", {{30, 20}, {30, 25, kit::Format::Png, true}}, [](CutJob& j) { j.cutCount = 2; }},
    {"a transparent page before an opaque one",
     {{30, 20, kit::Format::Png, true}, {30, 25}},
     [](CutJob& j) { j.cutCount = 2; }},
    // 31 × 40 / 80 is 15.5: the page is 15 rows high, as the shrink makes it.
    {"a wider page whose shrunk height is no whole number", {{40, 50}, {80, 31}}, [](CutJob& j) { j.cutCount = 1; }},
    {"left to right",
     {{20, 40}, {30, 45}, {17, 40}},
     [](CutJob& j) { j.direction = CutDirection::Vertical, j.cutCount = 3; }},
    {"left to right, smart columns of a set width",
     {{20, 40}, {30, 40}},
     [](CutJob& j) { j.direction = CutDirection::Vertical, j.pieceSize = 12, j.smartCuts = true; }},
};

TEST(Join, PiecesAreThoseOfThePagesPutTogether) {
    for (const Case& c : kCases) {
        for (const unsigned threads : {1u, 2u}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            TempDir in, out;
            const Written pages = writePages(in, c.pages);
            CutJob job;
            job.format = OutputFormat::Png;
            job.join = true;
            job.destFolder = out.path().string();
            c.set(job);
            FolderSource rows;
            rows.paths = pages.paths;
            rows.folders.assign(pages.paths.size(), "");
            RecordingSink sink;
            sink.report = CutWorker(job, rows, sink, threads).run();
            EXPECT_TRUE(sink.reasons.empty()) << (sink.reasons.empty() ? "" : sink.reasons.front());
            const kit::Picture chapter = stacked(job, pages.pictures);
            expectPieces(job, chapter, out.path().string(), 0);
            // One line per piece, each of the chapter's first row; a step per page.
            std::vector<std::string> lines;
            for (std::size_t k = 1; k <= out.files().size(); ++k) lines.push_back(PieceSavedLine(0, int(k)));
            lines.push_back(kRunFinishedLine);
            EXPECT_EQ(sink.lines, lines);
            EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "step"), std::ptrdiff_t(c.pages.size()));
        }
    }
}

// Pages of equal width keep their pixels exactly, and the widths a chapter
// gives every page follow the narrowest and the shrink.
TEST(Join, PageSizes) {
    CutJob job;
    EXPECT_EQ(JoinedPageSizes(job, {{40, 50}, {80, 30}, {40, 7}}).at(1).height, 15u);
    EXPECT_EQ(JoinedPageSizes(job, {{40, 50}, {80, 31}}).at(1).height, 15u);  // 15.5, truncated as the shrink does
    EXPECT_EQ(JoinedPageSizes(job, {{40, 50}, {80, 1}}).at(1).height, 1u);    // never below a pixel
    job.shrinkEnabled = true;
    job.shrinkSize = 20;
    const auto shrunk = JoinedPageSizes(job, {{40, 50}, {80, 30}});
    EXPECT_EQ(shrunk.at(0).width, 20u);
    EXPECT_EQ(shrunk.at(0).height, 25u);
    EXPECT_EQ(shrunk.at(1).height, 7u);
    job.shrinkSize = 500;  // wider than every page: nothing enlarged
    EXPECT_EQ(JoinedPageSizes(job, {{40, 50}, {80, 30}}).at(0).width, 40u);
    job.shrinkEnabled = false;
    job.direction = CutDirection::Vertical;
    const auto across = JoinedPageSizes(job, {{40, 50}, {30, 25}});
    EXPECT_EQ(across.at(0).width, 20u);
    EXPECT_EQ(across.at(0).height, 25u);
}

// Each folder of a tree is a chapter of its own, numbered from the first
// number again; a page that fails fails its chapter alone, which leaves no
// piece, even when pages before it were already cut.
TEST(Join, EachFolderIsAChapterAndAFailedPageFailsItsChapter) {
    for (const unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        TempDir in, out;
        const Written pages = writePages(in, {{30, 40}, {30, 40}, {30, 40}, {30, 40}, {30, 40}});
        // The last page of the second chapter is cut short after its header.
        {
            std::ifstream whole(pages.paths[4], std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(whole)), {});
            std::ofstream(pages.paths[4], std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
        }
        CutJob job;
        job.format = OutputFormat::Png;
        job.join = true;
        job.pieceSize = 30;
        job.destFolder = out.path().string();
        FolderSource rows;
        rows.paths = pages.paths;
        rows.folders = {"ch1", "ch1", "ch2", "ch2", "ch2"};
        RecordingSink sink;
        sink.report = CutWorker(job, rows, sink, threads).run();
        expectPieces(job, stacked(job, {pages.pictures[0], pages.pictures[1]}), (out.path() / "ch1").string(), 0);
        EXPECT_TRUE(std::filesystem::is_empty(out.path() / "ch2"));
        ASSERT_EQ(sink.reasons.size(), 1u);
        EXPECT_EQ(sink.reasons[0].rfind(pages.paths[4] + ": ", 0), 0u) << sink.reasons[0];
        EXPECT_EQ(sink.report.picturesFailed, 1);
        EXPECT_EQ(sink.lines.at(sink.lines.size() - 2), LoadFailedLine(4));
    }
}

// Pieces past 99 widen the piece number, as a picture's would.
TEST(Join, ManyPiecesWidenTheirNumbers) {
    TempDir in, out;
    const Written pages = writePages(in, {{8, 60}, {8, 60}});
    CutJob job;
    job.format = OutputFormat::Png;
    job.join = true;
    job.pieceSize = 1;
    job.firstNumber = 7;
    job.destFolder = out.path().string();
    FolderSource rows;
    rows.paths = pages.paths;
    rows.folders = {"", ""};
    RecordingSink sink;
    CutWorker(job, rows, sink, 2).run();
    const std::vector<std::string> files = out.files();
    ASSERT_EQ(files.size(), 120u);
    EXPECT_EQ(files.front(), "00007000.png");
    EXPECT_EQ(files.back(), "00007119.png");
}

}  // namespace

// A stop anywhere in a joined run, in its one chapter too, says the run was
// stopped; the pieces given before it are put in place and reported.
TEST(Join, AStoppedChapterSaysSo) {
    for (const CutDirection direction : {CutDirection::Horizontal, CutDirection::Vertical}) {
        TempDir in, out;
        const Written pages = writePages(in, {{30, 40}, {30, 50}, {30, 20}});
        CutJob job;
        job.format = OutputFormat::Bmp;
        job.join = true;
        job.direction = direction;
        job.cutCount = 4;
        job.destFolder = out.path().string();
        FolderSource rows;
        rows.paths = pages.paths;
        rows.folders.assign(pages.paths.size(), "");
        test::HookedSink sink;
        CutWorker worker(job, rows, sink, 1);
        sink.onLine = [&](const std::string& line) {
            if (line == PieceSavedLine(0, 1)) worker.stop();
        };
        const RunReport report = worker.run();
        EXPECT_TRUE(report.stopped);
        ASSERT_GE(sink.lines.size(), 3u);
        EXPECT_EQ(sink.lines.front(), PieceSavedLine(0, 1));
        EXPECT_EQ(std::vector<std::string>(sink.lines.end() - 2, sink.lines.end()),
                  (std::vector<std::string>{"已停止", "任务结束"}));
        EXPECT_EQ(out.files().size(), sink.lines.size() - 2);
    }
}

namespace {

// A 32-bit BMP of black pixels whose fourth byte is zero, stored bottom-up,
// written sparse so that a picture over the memory cap costs no disk;
// `visible` pixels get red at half alpha.
void writeSparseBmp32(const std::string& path, std::uint32_t width, std::uint32_t height,
                      const std::vector<std::pair<std::uint32_t, std::uint32_t>>& visible) {
    const std::uint64_t pixels = std::uint64_t(width) * height * 4;
    std::vector<std::uint8_t> header(54, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, std::uint32_t(54 + pixels));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    header[26] = 1;
    header[28] = 32;
    put32(34, std::uint32_t(pixels));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    for (const auto& [x, y] : visible) {
        out.seekp(std::streamoff(54 + (std::uint64_t(height - 1 - y) * width + x) * 4));
        const char bgra[] = {0, 0, char(255), char(128)};
        out.write(bgra, 4);
    }
    out.close();
    std::filesystem::resize_file(path, 54 + pixels);
}

}  // namespace

// A page that a run would cut alone as its rows come, though held whole it
// passes the memory cap, is cut so in a chapter too: a 32-bit BMP whose
// fourth byte may be padding (read once for its verdict), whether that byte
// turns out to say nothing or to be real alpha.
TEST(Join, APageThatStreamsAloneStreamsInAChapter) {
    const std::uint32_t width = 800, height = 120000, pieceRows = 4000;
    ASSERT_FALSE(kit::Picture::fitsMemoryCap(width, height, 32));
    for (const bool realAlpha : {false, true}) {
        SCOPED_TRACE(realAlpha ? "real alpha" : "padding");
        TempDir in, out;
        const Written top = writePages(in, {{width, 100}});
        const std::string big = in / "tall.bmp";
        writeSparseBmp32(big, width, height,
                         realAlpha ? std::vector<std::pair<std::uint32_t, std::uint32_t>>{{5, 7000}}
                                   : std::vector<std::pair<std::uint32_t, std::uint32_t>>{});
        CutJob job;
        job.format = OutputFormat::Png;
        job.join = true;
        job.pieceSize = int(pieceRows);
        job.destFolder = out.path().string();
        FolderSource rows;
        rows.paths = {top.paths[0], big};
        rows.folders = {"", ""};
        RecordingSink sink;
        sink.report = CutWorker(job, rows, sink, 2).run();
        ASSERT_TRUE(sink.reasons.empty()) << sink.reasons.front();
        ASSERT_EQ(out.files().size(), std::size_t((height + 100 + pieceRows - 1) / pieceRows));
        // The first piece: the top page, then the tall page's first rows.
        kit::Picture first, second;
        ASSERT_TRUE(kit::load(first, OutputPath(out.path().string(), out.files()[0])));
        ASSERT_TRUE(kit::load(second, OutputPath(out.path().string(), out.files()[1])));
        EXPECT_EQ(first.hasAlpha(), realAlpha);
        EXPECT_EQ(std::memcmp(first.row(99), top.pictures[0].row(99), std::size_t(width) * 3), 0);
        EXPECT_EQ(first.row(100)[0] | first.row(3999)[3 * (width - 1)], 0);
        if (realAlpha) {
            EXPECT_EQ(first.alphaRow(99)[0], 255);
            EXPECT_EQ(first.alphaRow(100)[0], 0);
            // Row 7,000 of the tall page is row 7,100 of the chapter, in the second piece.
            EXPECT_EQ(second.alphaRow(7100 - pieceRows)[5], 128);
            EXPECT_EQ(second.row(7100 - pieceRows)[3 * 5], 255);
        }
    }
}
