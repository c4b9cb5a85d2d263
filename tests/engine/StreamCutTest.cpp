// Pictures cut as their rows are decoded give the pieces a picture held whole
// gives, byte for byte; a picture over the memory cap is cut in bands; a
// picture that fails halfway leaves nothing behind.
#include "ByteBuilder.h"
#include "EngineTestUtils.h"
#include "JpegTestFiles.h"
#include "RefuseAllocations.h"

#include "engine/source/PreviewSource.h"
#include "engine/plan/ShrinkRule.h"
#include "engine/kit/Io.h"
#include "engine/kit/codecs/Exif.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <map>
#include <optional>

using namespace qelvar;
using qelvar::test::ListSource;
using qelvar::test::RecordingSink;
using qelvar::test::TempDir;

namespace {

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A picture of busy rows between plain gutters, so that smart cuts move;
// with alpha, opaque everywhere but for one pixel of its last row.
kit::Picture gutteredPage(std::uint32_t width, std::uint32_t height, bool alpha) {
    kit::Picture page;
    EXPECT_TRUE(page.create(width, height, 24, alpha));
    for (std::uint32_t y = 0; y < height; ++y) {
        const bool gutter = y % 13 >= 9;
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = page.row(y) + 3 * x;
            p[0] = gutter ? 250 : std::uint8_t(x * 37 + y * 11);
            p[1] = gutter ? 251 : std::uint8_t(x * 5 + y * 3);
            p[2] = gutter ? 249 : std::uint8_t((x ^ y) * 9);
        }
    }
    if (alpha) page.alphaRow(height - 1)[width / 2] = 7;
    return page;
}

struct Outcome {
    std::vector<std::string> lines, reasons, notes;
    std::map<std::string, std::vector<std::uint8_t>> files;
};

// With allocationLimit, no allocation of the run may take more than that.
Outcome cut(const CutJob& base, const std::string& source, const RunBudget& budget, unsigned threads,
            std::size_t allocationLimit = 0) {
    TempDir dest;
    CutJob job = base;
    job.destFolder = dest.path().string();
    ListSource rows;
    rows.rows = {source};
    RecordingSink sink;
    CutWorker worker(job, rows, sink, threads);
    worker.setBudget(budget);
    {
        std::optional<test::RefuseAllocationsAbove> limit;
        if (allocationLimit) limit.emplace(allocationLimit);
        worker.run();
    }
    Outcome run{sink.lines, sink.reasons, sink.notes, {}};
    for (const std::string& name : dest.files()) run.files[name] = fileBytes(dest.path() / name);
    return run;
}

Outcome cut(const CutJob& base, const std::string& source, std::uint64_t holdWholeBytes, unsigned threads,
            std::size_t allocationLimit = 0) {
    RunBudget budget;
    budget.holdWholeBytes = holdWholeBytes;
    return cut(base, source, budget, threads, allocationLimit);
}

// The tightest budget a run can have: every picture streamed, every piece
// whose encoder takes rows encoded as they come, every piece gathered whole
// in a pass over the picture of its own.
RunBudget tightBudget() {
    RunBudget budget;
    budget.holdWholeBytes = 0;
    budget.encodeAsTheyComeBytes = 0;
    budget.heldPiecesBytes = 1;
    return budget;
}

// Two encoded pieces that decode to the same pixels, alpha included.
bool samePixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    kit::Picture pa, pb;
    if (!kit::loadFromMemory(pa, a.data(), a.size()) || !kit::loadFromMemory(pb, b.data(), b.size())) return false;
    if (pa.width() != pb.width() || pa.height() != pb.height() || pa.hasAlpha() != pb.hasAlpha()) return false;
    for (std::uint32_t y = 0; y < pa.height(); ++y) {
        if (std::memcmp(pa.row(y), pb.row(y), pa.stride()) != 0) return false;
        if (pa.hasAlpha() && std::memcmp(pa.alphaRow(y), pb.alphaRow(y), pa.width()) != 0) return false;
    }
    return true;
}

struct Shape {
    const char* name;
    void (*set)(CutJob&);
};

const Shape kShapes[] = {
    {"bands", [](CutJob& j) { j.cutCount = 3; }},
    {"columns", [](CutJob& j) { j.cutCount = 2, j.direction = CutDirection::Vertical; }},
    {"reversed bands", [](CutJob& j) { j.cutCount = 4, j.reverseOrder = true; }},
    {"grid", [](CutJob& j) { j.gridColumns = 3, j.gridRows = 2; }},
    {"piece height", [](CutJob& j) { j.pieceSize = 7; }},
    {"smart bands", [](CutJob& j) { j.cutCount = 3, j.smartCuts = true; }},
    {"smart piece height", [](CutJob& j) { j.pieceSize = 11, j.smartCuts = true; }},
    {"smart reversed piece height", [](CutJob& j) { j.pieceSize = 11, j.smartCuts = true, j.reverseOrder = true; }},
    {"smart grid", [](CutJob& j) { j.gridColumns = 2, j.gridRows = 3, j.smartCuts = true, j.reverseOrder = true; }},
    {"smart columns", [](CutJob& j) { j.cutCount = 2, j.direction = CutDirection::Vertical, j.smartCuts = true; }},
    {"shrunk bands", [](CutJob& j) { j.cutCount = 2, j.shrinkEnabled = true, j.shrinkSize = 9; }},
    {"overlapping smart piece height", [](CutJob& j) { j.pieceSize = 11, j.smartCuts = true, j.overlap = 3; }},
    {"overlapping grid", [](CutJob& j) { j.gridColumns = 3, j.gridRows = 3, j.overlap = 2; }},
    {"too many pieces", [](CutJob& j) { j.cutCount = 300; }},
    {"hand bands",
     [](CutJob& j) {
         j.cutsAt = {3, 10, 11};
     }},
    {"overlapping hand columns",
     [](CutJob& j) {
         j.cutsAt = {2, 9}, j.direction = CutDirection::Vertical, j.overlap = 1;
     }},
    {"smart grid of hand rows",
     [](CutJob& j) {
         j.cutsAt = {7, 30}, j.gridColumns = 2, j.gridRows = 3, j.smartCuts = true, j.reverseOrder = true;
     }},
    {"shrunk hand bands",
     [](CutJob& j) {
         j.cutsAt = {20, 40}, j.shrinkEnabled = true, j.shrinkSize = 9;
     }},
};

class StreamedCut : public ::testing::TestWithParam<std::string> {};

// Every picture of the formats that stream, and some that are held whole
// however they are offered, cut in every shape, streamed and held whole.
TEST_P(StreamedCut, GivesThePiecesOfTheWholePicture) {
    for (const Shape& shape : kShapes) {
        for (const OutputFormat format : {OutputFormat::Png, OutputFormat::Jpg, OutputFormat::Bmp}) {
            if (format != OutputFormat::Png && std::string(shape.name) != "smart piece height") continue;
            CutJob job;
            job.format = format;
            job.quality = 85;
            shape.set(job);
            const Outcome whole = cut(job, GetParam(), std::numeric_limits<std::uint64_t>::max(), 1);
            for (const unsigned threads : {1u, 2u}) {
                const Outcome streamed = cut(job, GetParam(), 0, threads);
                SCOPED_TRACE(std::string(shape.name) + ", " + formatInfo(format).extension + ", " +
                             std::to_string(threads) + " threads");
                EXPECT_EQ(streamed.lines, whole.lines);
                EXPECT_EQ(streamed.reasons, whole.reasons);
                ASSERT_EQ(streamed.files.size(), whole.files.size());
                for (const auto& [name, bytes] : whole.files)
                    EXPECT_TRUE(streamed.files.count(name) && streamed.files.at(name) == bytes) << name;
            }
            // Pieces encoded as their rows come (PNG's deflated by another
            // encoder, so only their pixels agree), and pieces gathered one a
            // pass, give the same pieces.
            const Outcome tight = cut(job, GetParam(), tightBudget(), 2);
            SCOPED_TRACE(std::string(shape.name) + ", " + formatInfo(format).extension + ", tight budget");
            EXPECT_EQ(tight.lines, whole.lines);
            EXPECT_EQ(tight.reasons, whole.reasons);
            ASSERT_EQ(tight.files.size(), whole.files.size());
            for (const auto& [name, bytes] : whole.files)
                EXPECT_TRUE(tight.files.count(name) &&
                            (format == OutputFormat::Png ? samePixels(tight.files.at(name), bytes)
                                                         : tight.files.at(name) == bytes))
                    << name;
        }
    }
}

std::vector<std::string> streamablePictures() {
    static TempDir made;
    std::vector<std::string> paths;
    for (const char* folder : {"png", "jpeg", "bmp", "pnm", "tiff", "tga", "pcx", "ras", "wbmp", "pgx", "gif"})
        for (const auto& e : std::filesystem::directory_iterator(std::string(QELVAR_TEST_DATA_DIR) + "/" + folder)) {
            const std::string ext = e.path().extension().string();
            if (ext != ".rgba" && ext != ".py" && ext != ".sh") paths.push_back(e.path().string());
        }
    // Pictures made here: smart cuts that move, and an alpha plane that only
    // its last row shows to be needed.
    for (const bool alpha : {false, true}) {
        const kit::Picture page = gutteredPage(23, 61, alpha);
        // In few enough colours for one GIF frame: the page in more is kept
        // as tiles, each an image of its own.
        kit::Picture fewColours = page;
        for (std::uint32_t y = 0; y < fewColours.height(); ++y)
            for (std::uint8_t *p = fewColours.row(y), *end = p + 3 * fewColours.width(); p < end; p += 3)
                p[0] &= 0xE0, p[1] &= 0xC0, p[2] &= 0xC0;
        for (const auto& [format, ext] : {std::pair{kit::Format::Png, ".png"}, std::pair{kit::Format::Bmp, ".bmp"},
                                          std::pair{kit::Format::Jpg, ".jpg"}, std::pair{kit::Format::Gif, ".gif"}}) {
            if (alpha && format == kit::Format::Jpg) continue;
            const std::string path = made / (std::string(alpha ? "alpha" : "page") + ext);
            kit::Error error;
            EXPECT_TRUE(kit::save(format == kit::Format::Gif ? fewColours : page, path, format, error)) << error.detail;
            paths.push_back(path);
        }
        for (const bool topDown : {false, true})
            for (const bool rle : {false, true}) {
                const std::string path = made / (std::string(alpha ? "alpha" : "page") +
                                                 (topDown ? "-top" : "-bottom") + (rle ? "-rle" : "") + ".tga");
                writeBytes(path, test::tgaFile(page, topDown, rle));
                paths.push_back(path);
            }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

INSTANTIATE_TEST_SUITE_P(Pictures, StreamedCut, ::testing::ValuesIn(streamablePictures()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = std::filesystem::path(info.param).parent_path().filename().string() +
                                                "_" + std::filesystem::path(info.param).filename().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// A PNG whose pixel (x, y) is (y, x, y >> 8) modulo 256, written a row at a
// time, so that the test never holds the picture either.
void writeCoordinatePng(const std::string& path, std::uint32_t width, std::uint32_t height) {
    std::ofstream out(path, std::ios::binary);
    const auto put32 = [](std::vector<std::uint8_t>& v, std::uint32_t n) {
        for (int s = 24; s >= 0; s -= 8) v.push_back(std::uint8_t(n >> s));
    };
    const auto chunk = [&](const char* type, const std::uint8_t* data, std::size_t size) {
        std::vector<std::uint8_t> head;
        put32(head, std::uint32_t(size));
        head.insert(head.end(), type, type + 4);
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
        if (size) crc = crc32(crc, data, uInt(size));
        std::vector<std::uint8_t> tail;
        put32(tail, std::uint32_t(crc));
        out.write(reinterpret_cast<const char*>(head.data()), 8);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        out.write(reinterpret_cast<const char*>(tail.data()), 4);
    };
    out.write("\x89PNG\r\n\x1a\n", 8);
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", ihdr.data(), ihdr.size());
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 1), Z_OK);
    std::vector<std::uint8_t> row(std::size_t(width) * 3 + 1), buffer(1 << 20);
    for (std::uint32_t y = 0; y <= height; ++y) {
        if (y < height) {
            row[0] = 0;
            for (std::uint32_t x = 0; x < width; ++x) {
                row[1 + 3 * x] = std::uint8_t(y);
                row[2 + 3 * x] = std::uint8_t(x);
                row[3 + 3 * x] = std::uint8_t(y >> 8);
            }
            z.next_in = row.data();
            z.avail_in = uInt(row.size());
        }
        int ret;
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            ret = deflate(&z, y < height ? Z_NO_FLUSH : Z_FINISH);
            const std::size_t made = buffer.size() - z.avail_out;
            if (made) chunk("IDAT", buffer.data(), made);
        } while (z.avail_out == 0 || (y == height && ret != Z_STREAM_END));
    }
    deflateEnd(&z);
    chunk("IEND", nullptr, 0);
}

// Cuts one picture into job.destFolder where no allocation may take more
// than a few bands.
static RecordingSink cutUnderMemoryLimit(const CutJob& job, const std::string& source, unsigned threads) {
    std::filesystem::create_directory(job.destFolder);
    ListSource rows;
    rows.rows = {source};
    RecordingSink sink;
    const test::RefuseAllocationsAbove limit(std::size_t(32) << 20);
    sink.report = CutWorker(job, rows, sink, threads).run();
    return sink;
}

// Three times what the kit holds whole, cut where no allocation may take more
// than a few bands: every row of every piece is the row of the source it
// says it is.
TEST(StreamedCut, CutsAPictureFarOverTheCapInBoundedMemory) {
    TempDir dir;
    const std::uint32_t width = 2000, height = std::uint32_t(3 * kit::kMaxPixelBytes / (3 * width)) + 5;
    const std::string source = dir / "tall.png";
    writeCoordinatePng(source, width, height);

    CutJob job;
    job.format = OutputFormat::Bmp;
    job.pieceSize = 1500;
    job.smartCuts = true;
    job.destFolder = (dir.path() / "out").string();
    const RecordingSink sink = cutUnderMemoryLimit(job, source, 2);
    ASSERT_FALSE(sink.report.anyFailure()) << (sink.reasons.empty() ? "" : sink.reasons[0]);
    const std::size_t pieces = (height + 1499) / 1500;
    std::uint32_t top = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "00000%02zu.bmp", k);
        kit::Picture piece;
        ASSERT_TRUE(kit::load(piece, job.destFolder + "/" + name)) << name << ": " << piece.lastError();
        ASSERT_EQ(piece.width(), width);
        for (std::uint32_t y = 0; y < piece.height(); ++y) {
            const std::uint8_t* p = piece.row(y);
            const std::uint32_t at = top + y;
            const bool right = p[0] == std::uint8_t(at) && p[3 * 1000 + 1] == std::uint8_t(1000) &&
                               p[3 * (width - 1) + 2] == std::uint8_t(at >> 8);
            ASSERT_TRUE(right) << name << " row " << y << " is not source row " << at;
        }
        top += piece.height();
    }
    EXPECT_EQ(top, height);
}

// A row of a grid wider than any one allocation may be, into a format whose
// encoder needs a piece whole: each piece is held as a picture of its own.
TEST(StreamedCut, AGridRowTooWideToHoldIsHeldAsItsPieces) {
    TempDir dir;
    const std::uint32_t width = 12000, height = 2000, columns = 4, rows = 2;
    ASSERT_GT(std::uint64_t(width) * (height / rows) * 3, std::uint64_t(32) << 20);
    const std::string source = dir / "map.png";
    writeCoordinatePng(source, width, height);

    CutJob job;
    job.format = OutputFormat::Bmp;
    job.gridColumns = int(columns);
    job.gridRows = int(rows);
    job.destFolder = (dir.path() / "out").string();
    const RecordingSink sink = cutUnderMemoryLimit(job, source, 2);
    ASSERT_FALSE(sink.report.anyFailure()) << (sink.reasons.empty() ? "" : sink.reasons[0]);
    for (std::uint32_t k = 0; k < columns * rows; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "00000%02u.bmp", k);
        kit::Picture piece;
        ASSERT_TRUE(kit::load(piece, job.destFolder + "/" + name)) << name << ": " << piece.lastError();
        ASSERT_EQ(piece.width(), width / columns);
        ASSERT_EQ(piece.height(), height / rows);
        const std::uint32_t left = (k % columns) * (width / columns), top = (k / columns) * (height / rows);
        for (std::uint32_t y = 0; y < piece.height(); ++y)
            for (const std::uint32_t x : {0u, piece.width() / 2, piece.width() - 1}) {
                const std::uint8_t* p = piece.row(y) + 3 * x;
                const std::uint32_t at = top + y;
                ASSERT_TRUE(p[0] == std::uint8_t(at) && p[1] == std::uint8_t(left + x) && p[2] == std::uint8_t(at >> 8))
                    << name << " (" << x << ", " << y << ") is not source (" << left + x << ", " << at << ")";
            }
    }
}

// A piece whose encoded bytes are more than any one allocation may take is
// written while it is encoded, and is the piece the whole picture gives.
TEST(StreamedCut, APieceLargerThanAnyAllocationIsWrittenAsItIsEncoded) {
    TempDir dir;
    kit::Picture noise;
    ASSERT_TRUE(noise.create(2400, 2000, 24));
    std::uint32_t state = 12345;
    for (std::uint32_t y = 0; y < noise.height(); ++y)
        for (std::size_t i = 0; i < std::size_t(noise.width()) * 3; ++i)
            noise.row(y)[i] = std::uint8_t((state = state * 1103515245u + 12345u) >> 23);
    const std::string source = dir / "noise.png";
    kit::Error error;
    ASSERT_TRUE(kit::save(noise, source, kit::Format::Png, error)) << error.detail;

    const std::size_t limit = std::size_t(8) << 20;
    CutJob job;
    job.format = OutputFormat::Jpg;
    job.quality = 100;
    job.cutCount = 0;
    const Outcome whole = cut(job, source, std::numeric_limits<std::uint64_t>::max(), 1);
    ASSERT_EQ(whole.files.size(), 1u);
    ASSERT_GT(whole.files.begin()->second.size(), limit);
    for (const unsigned threads : {1u, 2u}) {
        const Outcome streamed = cut(job, source, 0, threads, limit);
        EXPECT_EQ(streamed.reasons, whole.reasons);
        EXPECT_EQ(streamed.files, whole.files) << threads << " threads";
    }
}

// Checks that every row a load streams is the coordinate row it says it is.
class CoordinateRows final : public kit::RowStream {
public:
    Answer begin(const Layout& layout) override {
        width = layout.width;
        height = layout.height;
        return Answer::Stream;
    }
    bool row(std::uint32_t y, const kit::PictureView& row) override {
        const std::uint8_t* p = row.pixels;
        const std::uint32_t x = width / 2;
        if (p[0] != std::uint8_t(y) || p[3 * x + 1] != std::uint8_t(x) ||
            p[3 * (width - 1) + 2] != std::uint8_t(y >> 8))
            ++wrong;
        ++rows;
        return true;
    }
    std::uint32_t width = 0, height = 0, rows = 0, wrong = 0;
};

// A PNG piece too large to hold at all is deflated as its rows come, never
// held, where it used to fail: its pixels are the source's.
TEST(StreamedCut, PngPiecesTooLargeToHoldAreEncodedAsTheirRowsCome) {
    TempDir dir;
    const std::uint32_t width = 1000, height = std::uint32_t(kit::kMaxPixelBytes / (3 * width)) + 100;
    const std::string source = dir / "tall.png";
    writeCoordinatePng(source, width, height);

    CutJob job;
    job.format = OutputFormat::Png;
    job.cutCount = 0;
    job.destFolder = (dir.path() / "out").string();
    const RecordingSink sink = cutUnderMemoryLimit(job, source, 1);
    ASSERT_FALSE(sink.report.anyFailure()) << (sink.reasons.empty() ? "" : sink.reasons[0]);
    CoordinateRows piece;
    kit::ShrinkRequest request;
    request.stream = &piece;
    kit::Picture ignored;
    ASSERT_TRUE(kit::load(ignored, job.destFolder + "/0000000.png", request)) << ignored.lastError();
    EXPECT_EQ(piece.width, width);
    EXPECT_EQ(piece.rows, height);
    EXPECT_EQ(piece.wrong, 0u);
}

// What the window shows of a picture cut as its rows come: the plain lines
// the run's smart cuts find, shrunk or not, and the whole picture shrunk.
TEST(StreamedCut, TheWindowSeesWhatTheRunCuts) {
    TempDir dir;
    const kit::Picture page = gutteredPage(60, 400, false);
    std::vector<std::uint8_t> bytes;
    kit::Error error;
    ASSERT_TRUE(kit::encode(page, bytes, kit::Format::Png, error));
    const std::string path = dir / "page.png";
    writeBytes(path, bytes);

    struct Case {
        const char* name;
        CutDirection direction;
        int cuts, pieceSize, gridColumns, gridRows, shrinkWidth;
    };
    const Case cases[] = {
        {"bands", CutDirection::Horizontal, 5, 0, 0, 0, 0},    {"piece size", CutDirection::Horizontal, 1, 50, 0, 0, 0},
        {"columns", CutDirection::Vertical, 3, 0, 0, 0, 0},    {"grid", CutDirection::Horizontal, 1, 0, 3, 4, 0},
        {"shrunk", CutDirection::Horizontal, 1, 45, 0, 0, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutJob job;
        job.smartCuts = true;
        job.direction = c.direction;
        job.cutCount = c.cuts;
        job.pieceSize = c.pieceSize;
        job.gridColumns = c.gridColumns;
        job.gridRows = c.gridRows;
        job.shrinkEnabled = c.shrinkWidth > 0;
        job.shrinkSize = c.shrinkWidth;
        kit::Picture pixels(page);
        ASSERT_TRUE(ApplyShrink(pixels, job));
        const kit::PictureView view = pixels.view();
        const std::unique_ptr<QuietLineScan> scan = ScanQuietLines(path, job);
        ASSERT_TRUE(scan);
        ASSERT_EQ(scan->width(), pixels.width());
        ASSERT_EQ(scan->height(), pixels.height());
        EXPECT_EQ(PieceRects(job, pixels.width(), pixels.height(), scan->quiet()),
                  PieceRects(job, pixels.width(), pixels.height(), &view));
    }

    const std::optional<ShownPicture> shown = LoadShownPicture(path, 25, 1000);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size.width, 60u);
    EXPECT_EQ(shown->size.height, 400u);
    kit::Picture expected(page);
    ASSERT_TRUE(expected.qiShrink(25, 400));
    ASSERT_EQ(shown->picture.width(), 25u);
    ASSERT_EQ(shown->picture.height(), 400u);
    for (std::uint32_t y = 0; y < 400; ++y)
        ASSERT_EQ(std::memcmp(shown->picture.row(y), expected.row(y), 3 * 25), 0) << "row " << y;
    EXPECT_FALSE(LoadShownPicture(dir / "missing.png", 25, 1000));
}

// A picture whose data breaks off halfway has had pieces cut from its first
// rows by then: none of them, nor any file aside, is left.
TEST(StreamedCut, APictureThatFailsHalfwayLeavesNothing) {
    TempDir dir;
    const kit::Picture page = gutteredPage(40, 400, false);
    std::vector<std::uint8_t> bytes;
    kit::Error error;
    ASSERT_TRUE(kit::encode(page, bytes, kit::Format::Png, error));
    bytes.resize(bytes.size() * 2 / 3);
    writeBytes(dir / "broken.png", bytes);
    CutJob job;
    job.format = OutputFormat::Png;
    job.pieceSize = 20;
    for (const unsigned threads : {1u, 2u}) {
        const Outcome run = cut(job, dir / "broken.png", 0, threads);
        EXPECT_TRUE(run.files.empty());
        ASSERT_EQ(run.reasons.size(), 1u);
        EXPECT_EQ(run.lines, cut(job, dir / "broken.png", std::numeric_limits<std::uint64_t>::max(), 1).lines);
    }
}

// A JPEG flaw that costs no pixel is said once, streamed as held, however
// many passes the cut takes (columns of a streamed picture take several).
TEST(StreamedCut, AHarmlessJpegFlawIsSaidOnce) {
    TempDir dir;
    std::vector<std::uint8_t> file = test::makeJpeg({64, 48});
    file.insert(file.end() - 2, 16, 0x55);
    writeBytes(dir / "junk.jpg", file);
    CutJob job;
    job.format = OutputFormat::Png;
    job.cutCount = 3;
    for (const CutDirection direction : {CutDirection::Horizontal, CutDirection::Vertical})
        for (const std::uint64_t hold : {std::uint64_t(0), std::numeric_limits<std::uint64_t>::max()}) {
            SCOPED_TRACE(std::to_string(int(direction)) + (hold ? " held" : " streamed"));
            job.direction = direction;
            RunBudget budget;
            budget.holdWholeBytes = hold;
            budget.heldPiecesBytes = 64 * 12 * 3;  // a piece at a time: a pass for each
            const Outcome run = cut(job, dir / "junk.jpg", budget, 1);
            EXPECT_EQ(run.files.size(), 4u);
            ASSERT_EQ(run.notes.size(), 1u);
            // libjpeg counts the bytes it could not take as scan data.
            EXPECT_EQ(run.notes[0].rfind(dir / "junk.jpg" + ": Corrupt JPEG data: ", 0), 0u) << run.notes[0];
            EXPECT_NE(run.notes[0].find(" extraneous bytes before marker 0xd9"), std::string::npos) << run.notes[0];
        }
}

}  // namespace

// Streamed pictures keep their EXIF and XMP for the pieces as held ones do,
// in bands held for their pieces and in pieces encoded as their rows come.
TEST(StreamedCut, KeptMetadataReachesThePieces) {
    TempDir dir;
    kit::Picture photo;  // its EXIF (with GPS and a thumbnail) and XMP
    ASSERT_TRUE(kit::load(photo, std::string(QELVAR_TEST_DATA_DIR) + "/metadata/photo.jpg"));
    ASSERT_TRUE(photo.exif() && photo.xmp());
    // Upright already, so that the picture streams.
    const std::vector<std::uint8_t> exif = kit::exifForPieces(photo.exif()->data(), photo.exif()->size(), true);
    auto app1 = [](const std::string& mark, const std::uint8_t* body, std::size_t size) {
        std::vector<std::uint8_t> marker{0xFF, 0xE1, std::uint8_t((size + mark.size() + 2) >> 8),
                                         std::uint8_t(size + mark.size() + 2)};
        marker.insert(marker.end(), mark.begin(), mark.end());
        marker.insert(marker.end(), body, body + size);
        return marker;
    };
    std::vector<std::uint8_t> file = test::makeJpeg({3000, 2000, 2, 2});
    for (const auto& marker :
         {app1(std::string("Exif\0\0", 6), exif.data(), exif.size()),
          app1(std::string("http://ns.adobe.com/xap/1.0/\0", 29), photo.xmp()->data(), photo.xmp()->size())})
        file.insert(file.begin() + 2, marker.begin(), marker.end());
    const std::string jpeg = dir / "big.jpg";
    writeBytes(jpeg, file);
    const std::vector<std::uint8_t> expected = kit::exifForPieces(exif.data(), exif.size(), false);
    ASSERT_LT(expected.size(), exif.size());  // without the position
    // Two bands of 9 MB are encoded as their rows come; ten of 1.8 MB held.
    for (const int cuts : {1, 9}) {
        CutJob job;
        job.destFolder = dir / ("out" + std::to_string(cuts));
        job.cutCount = cuts;
        job.keepMetadata = true;
        std::filesystem::create_directories(job.destFolder);
        ListSource rows;
        rows.rows = {jpeg};
        RecordingSink sink;
        CutWorker worker(job, rows, sink, 1);
        worker.setHoldWholeBytes(0);
        sink.report = worker.run();
        ASSERT_FALSE(sink.report.anyFailure());
        kit::Picture piece;
        ASSERT_TRUE(kit::load(piece, job.destFolder + "/0000001.jpg"));
        ASSERT_TRUE(piece.exif() && piece.xmp()) << cuts;
        EXPECT_EQ(*piece.exif(), expected) << cuts;
        EXPECT_EQ(std::string(piece.xmp()->begin(), piece.xmp()->end()).find("GPS"), std::string::npos);
    }
}
