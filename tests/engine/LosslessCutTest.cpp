#include "EngineTestUtils.h"
#include "JpegTestFiles.h"

#include "engine/write/LosslessJpeg.h"
#include "engine/plan/PieceLayout.h"
#include "engine/kit/Io.h"
#include "engine/kit/codecs/Exif.h"

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace qelvar;
using namespace qelvar::test;

namespace {

std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

CutJob losslessJob(const std::string& dest, int cuts = 2) {
    CutJob job;
    job.destFolder = dest;
    job.cutCount = cuts;
    job.lossless = true;
    return job;
}

}  // namespace

// Each cut moves to the nearest grid line, the last piece takes the rest.
TEST(LosslessGrid, CutsMoveToTheNearestGridLine) {
    using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct Case {
        const char* what;
        CutJob job;
        std::uint32_t length;
        std::uint32_t step;
        Spans spans;  // of the pieces in the order they are numbered, along the cut side
    };
    CutJob bands;
    bands.cutCount = 2;
    CutJob columns = bands;
    columns.direction = CutDirection::Vertical;
    CutJob reversed = bands;
    reversed.reverseOrder = true;
    CutJob ten;
    ten.cutCount = 9;
    CutJob sized;
    sized.pieceSize = 40;
    CutJob tiny;
    tiny.pieceSize = 5;
    const Case cases[] = {
        // 100 / 3: nominal cuts at 33 and 66 go to 32 and 64; the last piece takes the rest
        {"bands", bands, 100, 16, {{0, 32}, {32, 64}, {64, 100}}},
        {"columns", columns, 100, 16, {{0, 32}, {32, 64}, {64, 100}}},
        {"eight-pixel grid", bands, 100, 8, {{0, 32}, {32, 64}, {64, 100}}},
        // 40 is as near 32 as 48: a tie goes towards the piece's start
        {"tie", bands, 120, 16, {{0, 32}, {32, 80}, {80, 120}}},
        // from the bottom: 33 rows up is row 67, whose nearest grid line is
        // 64; 66 up is 34, nearest 32; the top piece takes the rest
        {"reversed", reversed, 100, 16, {{64, 100}, {32, 64}, {0, 32}}},
        // more pieces than the grid has lines: cuts that meet leave empty pieces
        {"too fine",
         ten,
         40,
         16,
         {{0, 0}, {0, 0}, {0, 16}, {16, 16}, {16, 16}, {16, 16}, {16, 32}, {32, 32}, {32, 32}, {32, 40}}},
        // pieces of at most 40 rows end on the last grid line within the size
        {"piece size", sized, 100, 16, {{0, 32}, {32, 64}, {64, 100}}},
        // a size below one step: a step per piece
        {"piece size below the grid", tiny, 40, 16, {{0, 16}, {16, 32}, {32, 40}}},
    };
    for (const Case& c : cases) {
        const bool rows = c.job.direction == CutDirection::Horizontal;
        Spans got;
        for (const CropRect& r :
             PieceRects(c.job, rows ? 30 : c.length, rows ? c.length : 30, nullptr, {c.step, c.step}))
            got.emplace_back(rows ? r.top : r.left, rows ? r.bottom : r.right);
        EXPECT_EQ(got, c.spans) << c.what;
    }
    // A grid cuts both ways, each side on its own step.
    CutJob grid;
    grid.gridColumns = 3;
    grid.gridRows = 2;
    const auto rects = PieceRects(grid, 100, 50, nullptr, {16, 8});
    ASSERT_EQ(rects.size(), 6u);
    EXPECT_EQ(rects[0], (CropRect{0, 0, 32, 24}));
    EXPECT_EQ(rects[5], (CropRect{64, 24, 100, 50}));
}

// Smart cuts take the nearest quiet line on the grid, and the nearest grid
// line when no quiet one is in reach.
TEST(LosslessGrid, SmartCutsTakeTheNearestQuietGridLine) {
    kit::Picture page;
    ASSERT_TRUE(page.create(20, 96, 24));
    for (std::uint32_t y = 0; y < 96; ++y)
        for (std::uint32_t x = 0; x < 20; ++x) {
            const bool gutter = y >= 36 && y < 50;  // plain rows 36 to 49
            std::fill_n(page.row(y) + 3 * x, 3, gutter ? 255 : std::uint8_t(((x + y) % 2) * 200));
        }
    CutJob job;
    job.cutCount = 1;
    job.smartCuts = true;
    const kit::PictureView view = page.view();
    // The nominal cut, 48, is in the gutter and on a 16 grid; on a 32 grid
    // the gutter holds no grid line, and 32 and 64 are alike near: 32.
    EXPECT_EQ(PieceRects(job, 20, 96, &view, {1, 1})[0].bottom, 48);
    EXPECT_EQ(PieceRects(job, 20, 96, &view, {1, 16})[0].bottom, 48);
    EXPECT_EQ(PieceRects(job, 20, 96, &view, {1, 32})[0].bottom, 32);
    // Nominal 32 is busy; the gutter's grid line 40 is in reach on an 8 grid.
    job.cutCount = 2;
    const auto rects = PieceRects(job, 20, 96, &view, {1, 8});
    EXPECT_EQ(rects[0].bottom, 40);
    EXPECT_EQ(rects.back().bottom, 96);
}

// A lossless run cuts JPEG sources in the DCT domain and re-encodes the rest.
TEST(LosslessRun, JpegPiecesAreTheSourcesBlocksOthersReencoded) {
    TempDir dir;
    const std::string jpeg = dir.path().string() + "/photo.jpg", ppm = dir.path().string() + "/page.ppm";
    writeBytes(jpeg, makeJpeg({100, 75, 2, 1, false, false, false, false, 75}));
    writeCoordinatePpm(ppm, 40, 30);
    for (const unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        const std::string out = dir.path().string() + "/out" + std::to_string(threads);
        std::filesystem::create_directories(out);
        ListSource rows;
        rows.rows = {jpeg, ppm};
        const RecordingSink sink = runJob(losslessJob(out), rows, threads);
        EXPECT_FALSE(sink.report.anyFailure());
        const DecodedJpeg source = decodeJpegExactly(fileBytes(jpeg));
        // 75 rows in 3: cuts at 25 and 50 go to 24 and 48 on the 8-row grid.
        const std::uint32_t tops[] = {0, 24, 48}, heights[] = {24, 24, 27};
        for (int k = 0; k < 3; ++k) {
            const DecodedJpeg piece = decodeJpegExactly(fileBytes(out + "/000000" + std::to_string(k) + ".jpg"));
            EXPECT_EQ(piece.height, heights[k]);
            EXPECT_TRUE(showsRegionOf(piece, source, 0, tops[k]));
            EXPECT_EQ(piece.tables, source.tables);
            EXPECT_EQ(piece.sampling, source.sampling);
        }
        // The PPM is cut as ever: 10-row bands at our encoder's quality 100.
        const DecodedJpeg band = decodeJpegExactly(fileBytes(out + "/0000101.jpg"));
        EXPECT_EQ(band.height, 10u);
        EXPECT_EQ(band.sampling, (std::vector<std::pair<int, int>>{{2, 2}, {1, 1}, {1, 1}}));
        EXPECT_TRUE(sink.notes.empty());
    }
}

// A turn that would move a partial block, or a shrink, re-encodes: the
// first says so once, the second is what a shrink always does.
TEST(LosslessRun, UnturnableOrShrunkPicturesAreReencoded) {
    TempDir dir;
    JpegRecipe recipe{100, 75, 2, 2};
    recipe.orientation = 3;  // 180 degrees: both partial edges would move
    const std::string turned = dir.path().string() + "/turned.jpg";
    writeBytes(turned, makeJpeg(recipe));
    ListSource rows;
    rows.rows = {turned};
    RecordingSink sink = runJob(losslessJob(dir.path().string()), rows);
    EXPECT_FALSE(sink.report.anyFailure());
    ASSERT_EQ(sink.notes.size(), 1u);
    EXPECT_NE(sink.notes[0].find(turned + ": re-encoded, not cut losslessly: its EXIF orientation"), std::string::npos)
        << sink.notes[0];
    // Re-encoded pieces are equal thirds of the turned picture.
    EXPECT_EQ(decodeJpegExactly(fileBytes(dir.path().string() + "/0000000.jpg")).height, 25u);

    const std::string plain = dir.path().string() + "/plain.jpg";
    writeBytes(plain, makeJpeg({100, 75, 1, 1}));
    CutJob job = losslessJob(dir.path().string() + "/shrunk", 0);
    std::filesystem::create_directories(job.destFolder);
    job.shrinkEnabled = true;
    job.shrinkSize = 50;
    rows.rows = {plain};
    sink = runJob(job, rows);
    const DecodedJpeg piece = decodeJpegExactly(fileBytes(job.destFolder + "/0000000.jpg"));
    EXPECT_EQ(piece.width, 50u);
    EXPECT_EQ(piece.sampling[0], std::make_pair(2, 2));  // ours, not the source's 1 × 1
    EXPECT_TRUE(sink.notes.empty());
}

// -f same: each piece in its source's format where pieces can be written in
// it, PNG for the rest; with lossless, JPEG sources are cut losslessly.
TEST(SameFormatRun, EachPieceInItsSourcesFormat) {
    TempDir dir;
    kit::Picture picture;
    ASSERT_TRUE(picture.create(24, 32, 24));
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 24; ++x) std::fill_n(picture.row(y) + 3 * x, 3, std::uint8_t(x * 10 + y));
    const struct {
        const char* source;
        kit::Format written;  // nothing: written by another program
        const char* extension;
        kit::Format expected;
    } cases[] = {
        {"a.jpg", kit::Format::Jpg, ".jpg", kit::Format::Jpg},
        {"b.png", kit::Format::Png, ".png", kit::Format::Png},
        {"c.gif", kit::Format::Gif, ".gif", kit::Format::Gif},
        {"d.bmp", kit::Format::Bmp, ".bmp", kit::Format::Bmp},
        {"e.webp", kit::Format::Webp, ".webp", kit::Format::Webp},
        {"f.jp2", kit::Format::Jp2, ".jp2", kit::Format::Jp2},
        {"g.j2k", kit::Format::Jpc, ".jpc", kit::Format::Jpc},
        {"h.ppm", kit::Format::Unknown, ".png", kit::Format::Png},
        // named as one format, holding another: the content decides
        {"i.png", kit::Format::Bmp, ".bmp", kit::Format::Bmp},
    };
    ListSource rows;
    for (const auto& c : cases) {
        const std::string path = dir.path().string() + "/" + c.source;
        kit::Error error;
        if (c.written == kit::Format::Unknown)
            writeCoordinatePpm(path, 24, 32);
        else
            ASSERT_TRUE(kit::save(picture, path, c.written, error)) << c.source << ": " << error.text();
        rows.rows.push_back(path);
    }
    for (const bool lossless : {false, true}) {
        SCOPED_TRACE(lossless ? "lossless" : "re-encoded");
        CutJob job = losslessJob(dir.path().string() + (lossless ? "/lossless" : "/same"), 1);
        job.lossless = lossless;
        job.format = OutputFormat::Same;
        std::filesystem::create_directories(job.destFolder);
        const RecordingSink sink = runJob(job, rows);
        EXPECT_FALSE(sink.report.anyFailure());
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            for (int k = 0; k < 2; ++k) {
                const std::string piece =
                    job.destFolder + "/0000" + std::to_string(i) + "0" + std::to_string(k) + cases[i].extension;
                kit::Picture read;
                EXPECT_TRUE(kit::load(read, piece, cases[i].expected)) << piece << ": " << read.lastError();
            }
        }
        // The JPEG source's pieces keep its tables only when cut losslessly
        // (the run's quality, 100, is not the source's 90).
        const DecodedJpeg source = decodeJpegExactly(fileBytes(rows.rows[0]));
        const DecodedJpeg piece = decodeJpegExactly(fileBytes(job.destFolder + "/0000001.jpg"));
        EXPECT_EQ(piece.tables == source.tables, lossless);
    }
}

// A JPEG cut losslessly needs no pixels: a worker that streams every picture
// it can still cuts it in the DCT domain. An overlap grows to whole blocks,
// so that each piece still starts on the grid.
TEST(LosslessRun, NeverStreamedAndOverlapsInWholeBlocks) {
    TempDir dir;
    const std::string jpeg = dir.path().string() + "/photo.jpg";
    writeBytes(jpeg, makeJpeg({100, 75, 2, 1}));
    CutJob job = losslessJob(dir.path().string() + "/out");
    std::filesystem::create_directories(job.destFolder);
    job.overlap = 5;  // 8 on the 8-row grid
    ListSource rows;
    rows.rows = {jpeg};
    RecordingSink sink;
    CutWorker worker(job, rows, sink, 2);
    worker.setHoldWholeBytes(0);
    sink.report = worker.run();
    EXPECT_FALSE(sink.report.anyFailure());
    EXPECT_TRUE(sink.notes.empty());
    const DecodedJpeg source = decodeJpegExactly(fileBytes(jpeg));
    // Cuts at 24 and 48, as without the overlap; the later pieces reach 8 rows back.
    const std::uint32_t tops[] = {0, 16, 40}, heights[] = {24, 32, 35};
    for (int k = 0; k < 3; ++k) {
        const DecodedJpeg piece = decodeJpegExactly(fileBytes(job.destFolder + "/000000" + std::to_string(k) + ".jpg"));
        EXPECT_EQ(piece.height, heights[k]) << k;
        EXPECT_TRUE(showsRegionOf(piece, source, 0, tops[k])) << k;
        EXPECT_EQ(piece.tables, source.tables);
    }
}

// With metadata kept, lossless pieces carry the source's EXIF and XMP as
// re-encoded pieces do: turned upright, so without the orientation, and
// without the position; without it they carry neither.
TEST(LosslessRun, KeptMetadataTravelsWithoutOrientationOrPosition) {
    TempDir dir;
    kit::Picture photo;  // its EXIF (orientation 6, GPS, thumbnail) and XMP
    ASSERT_TRUE(kit::load(photo, std::string(QELVAR_TEST_DATA_DIR) + "/metadata/photo.jpg"));
    ASSERT_TRUE(photo.exif() && photo.xmp());
    auto app1 = [](const std::string& mark, const std::vector<std::uint8_t>& body) {
        // Sized first: inserting into the four bytes trips a false bounds warning in GCC 12.
        std::vector<std::uint8_t> marker(4 + mark.size() + body.size());
        marker[0] = 0xFF;
        marker[1] = 0xE1;
        std::copy(body.begin(), body.end(), std::copy(mark.begin(), mark.end(), marker.begin() + 4));
        marker[2] = std::uint8_t((marker.size() - 2) >> 8);
        marker[3] = std::uint8_t(marker.size() - 2);
        return marker;
    };
    std::vector<std::uint8_t> file = makeJpeg({64, 48, 2, 2});
    for (const auto& marker : {app1(std::string("Exif\0\0", 6), *photo.exif()),
                               app1(std::string("http://ns.adobe.com/xap/1.0/\0", 29), *photo.xmp())})
        file.insert(file.begin() + 2, marker.begin(), marker.end());
    const std::string jpeg = dir.path().string() + "/photo.jpg";
    writeBytes(jpeg, file);
    for (const bool keep : {false, true}) {
        CutJob job = losslessJob(dir.path().string() + (keep ? "/kept" : "/plain"), 1);
        job.keepMetadata = keep;
        std::filesystem::create_directories(job.destFolder);
        ListSource rows;
        rows.rows = {jpeg};
        const RecordingSink sink = runJob(job, rows);
        EXPECT_FALSE(sink.report.anyFailure());
        EXPECT_TRUE(sink.notes.empty());  // cut losslessly, turned upright, not re-encoded
        const std::vector<std::uint8_t> bytes = fileBytes(job.destFolder + "/0000000.jpg");
        kit::Picture piece;
        ASSERT_TRUE(kit::loadFromMemory(piece, bytes.data(), bytes.size()));
        EXPECT_EQ(piece.width(), 48u);  // 64 × 48 turned
        ASSERT_EQ(piece.exif() != nullptr, keep);
        ASSERT_EQ(piece.xmp() != nullptr, keep);
        if (!keep) continue;
        const std::string exif(piece.exif()->begin(), piece.exif()->end()),
            xmp(piece.xmp()->begin(), piece.xmp()->end());
        EXPECT_NE(exif.find("QelvarCam"), std::string::npos);
        EXPECT_EQ(kit::exifOrientation(piece.exif()->data(), piece.exif()->size()), 1);
        EXPECT_EQ(*piece.exif(), kit::exifForPieces(photo.exif()->data(), photo.exif()->size(), false));
        EXPECT_EQ(xmp.find("Orientation"), std::string::npos);
        EXPECT_EQ(xmp.find("GPS"), std::string::npos);
    }
}
