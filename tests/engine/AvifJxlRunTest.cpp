// Runs that write AVIF and JPEG XL: each source's own format with -f same,
// JPEG pieces cut losslessly and recompressed into JPEG XL, and pieces
// larger than their format holds refused before anything is encoded.
#include "EngineTestUtils.h"
#include "JpegTestFiles.h"

#include "engine/job/StartChecks.h"
#include "engine/kit/Io.h"
#include "engine/kit/codecs/Exif.h"
#include "engine/plan/FormatFit.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace qelvar;
using namespace qelvar::test;

namespace {

// Reads a whole file into bytes; a file that cannot be opened gives an empty vector, which the
// metadata test rejects and the lossless test would see as a mismatch.
std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes without checking the stream, so a failed write only shows later when the file is loaded
// or run.
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// QELVAR_TEST_DATA_DIR comes from the build, and fixtures are named relative to it, e.g.
// "avif/alpha.avif".
std::string fixture(const std::string& name) { return std::string(QELVAR_TEST_DATA_DIR) + "/" + name; }

// The default of one cut gives two horizontal bands per picture. The folder is created here
// because the runs write into it without making it first.
CutJob jobInto(const std::string& dest, OutputFormat format, int cuts = 1) {
    CutJob job;
    job.destFolder = dest;
    job.format = format;
    job.cutCount = cuts;
    std::filesystem::create_directories(dest);
    return job;
}

}  // namespace

// -f same: AVIF and HEIC sources give AVIF pieces, JPEG XL sources JPEG XL ones.
TEST(AvifJxlRun, SameFormatWritesAvifAndJxlPieces) {
    // Each source is checked against the format the run should pick for it under
    // OutputFormat::Same.
    TempDir dir;
    const struct {
        const char* source;
        const char* extension;
        kit::Format expected;
    } cases[] = {
        {"avif/alpha.avif", ".avif", kit::Format::Avif},
        {"heif/lossy.heic", ".avif", kit::Format::Avif},
        {"jxl/alpha-lossless.jxl", ".jxl", kit::Format::Jxl},
    };
    ListSource rows;
    for (const auto& c : cases) rows.rows.push_back(fixture(c.source));
    // One run over all three rows: picture i's pieces are named with i in the hundreds place, so
    // row 2's first piece is "0000200".
    const CutJob job = jobInto(dir / "out", OutputFormat::Same);
    const RecordingSink sink = runJob(job, rows);
    // Only the first failure reason is shown, which is enough to tell which source broke the run.
    ASSERT_FALSE(sink.report.anyFailure()) << (sink.reasons.empty() ? "" : sink.reasons[0]);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        kit::Picture source, piece;
        ASSERT_TRUE(kit::load(source, rows.rows[i]));
        // Piece 0 of picture i, e.g. "0000100.jxl" for the JPEG XL source at index 1.
        const std::string path = job.destFolder + "/0000" + std::to_string(i) + "00" + cases[i].extension;
        // Loading with an explicit format proves the file really is AVIF or JPEG XL, not merely
        // named so.
        ASSERT_TRUE(kit::load(piece, path, cases[i].expected)) << path << ": " << piece.lastError();
        // Horizontal bands keep the full width, so width and alpha must match the source while
        // height is split and not compared.
        EXPECT_EQ(piece.width(), source.width()) << path;
        EXPECT_EQ(piece.hasAlpha(), source.hasAlpha()) << path;
    }
}

// --keep-metadata: the EXIF and XMP that JPEG pieces get (no orientation,
// no thumbnail, no position) go into AVIF and JPEG XL pieces; without it
// neither goes.
TEST(AvifJxlRun, KeptMetadataTravelsAsIntoOtherPieces) {
    // Each format and flag pair gets its own folder, so the outputs of the four runs cannot mix.
    TempDir dir;
    const std::string photo = fixture("metadata/photo.jpg");
    kit::Picture source;
    ASSERT_TRUE(kit::load(source, photo));
    ASSERT_TRUE(source.exif() && source.xmp());
    // The EXIF block a JPEG piece would carry, built from the source's EXIF; the later byte search
    // expects these exact bytes in AVIF and JPEG XL pieces.
    const std::vector<std::uint8_t> exif = kit::exifForPieces(source.exif()->data(), source.exif()->size(), false);
    ASSERT_FALSE(exif.empty());
    // An XMP attribute the fixture holds; its presence in a piece shows XMP was carried.
    const std::string creator = "CreatorTool=\"QelvarTest\"";
    for (const OutputFormat format : {OutputFormat::Avif, OutputFormat::Jxl})
        for (const bool keep : {false, true}) {
            CutJob job = jobInto(dir / (std::to_string(int(format)) + (keep ? "kept" : "plain")), format);
            job.keepMetadata = keep;
            ListSource rows;
            rows.rows = {photo};
            ASSERT_FALSE(runJob(job, rows).report.anyFailure());
            const std::vector<std::uint8_t> bytes =
                fileBytes(job.destFolder + "/0000001" + formatInfo(format).extension);
            ASSERT_FALSE(bytes.empty());
            // Plain byte search, so metadata only counts as present if it was stored uncompressed
            // and verbatim.
            const auto holds = [&](const auto& what) {
                return std::search(bytes.begin(), bytes.end(), what.begin(), what.end()) != bytes.end();
            };
            EXPECT_EQ(holds(exif), keep) << job.destFolder;
            EXPECT_EQ(holds(creator), keep) << job.destFolder;
            // GPS and orientation must be absent even with --keep-metadata, as the EXIF passed on
            // for pieces leaves them out.
            EXPECT_FALSE(holds(std::string("GPSLongitude"))) << job.destFolder;
            EXPECT_FALSE(holds(std::string("tiff:Orientation"))) << job.destFolder;
        }
}

// --lossless -f jxl: each JPEG piece, cut in the DCT domain, comes back from
// djxl as the very bytes --lossless -f jpg writes; other sources are kept
// exactly, whatever the quality setting said.
TEST(AvifJxlRun, LosslessJxlPiecesGiveBackTheLosslessJpegPieces) {
    // Round-tripping needs the djxl tool, so without it the test is skipped rather than failed.
    if (std::system("command -v djxl >/dev/null 2>&1") != 0) GTEST_SKIP() << "djxl is not installed";
    TempDir dir;
    // Two JPEG sources, one baseline and one progressive, plus a PPM that has no JPEG form to
    // recover.
    const std::string plain = dir / "plain.jpg", progressive = dir / "progressive.jpg", ppm = dir / "page.ppm";
    writeBytes(plain, makeJpeg({100, 75, 2, 1}));
    JpegRecipe recipe{96, 64, 1, 1};
    recipe.progressive = true;
    writeBytes(progressive, makeJpeg(recipe));
    writeCoordinatePpm(ppm, 40, 30);

    RunSettings settings;
    settings.destFolder = dir / "jxl";
    // Cut count 2 gives three pieces per picture.
    settings.cutCountText = "2";
    settings.formatIndex = int(OutputFormat::Jxl);
    // A quality of 40 is given to show that lossless overrides it: the job must come out at 100.
    settings.qualityText = "40";
    settings.lossless = true;
    const StartDecision decision = CheckStart(settings);
    ASSERT_TRUE(decision.accepted) << decision.message;
    EXPECT_EQ(decision.job.quality, 100);
    // The same accepted job written as JPEG is the reference the recovered JPEG XL bytes must
    // equal.
    CutJob asJpeg = decision.job;
    asJpeg.format = OutputFormat::Jpg;
    asJpeg.destFolder = dir / "jpg";
    std::filesystem::create_directories(decision.job.destFolder);
    std::filesystem::create_directories(asJpeg.destFolder);

    ListSource rows;
    rows.rows = {plain, progressive, ppm};
    for (const CutJob& job : {decision.job, asJpeg}) {
        // Two worker threads for both runs.
        const RecordingSink sink = runJob(job, rows, 2);
        ASSERT_FALSE(sink.report.anyFailure()) << (sink.reasons.empty() ? "" : sink.reasons[0]);
    }
    // Only pictures 0 and 1 are JPEG; each of their three pieces is decoded back and compared byte
    // for byte.
    for (int picture = 0; picture < 2; ++picture)
        for (int k = 0; k < 3; ++k) {
            // Names run "0000000" to "0000102": picture in the hundreds place, piece in the units.
            const std::string name = "0000" + std::to_string(picture) + "0" + std::to_string(k);
            const std::string back = dir / (name + "-back.jpg");
            const std::string command =
                "djxl " + decision.job.destFolder + "/" + name + ".jxl " + back + " >/dev/null 2>&1";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            EXPECT_TRUE(fileBytes(back) == fileBytes(asJpeg.destFolder + "/" + name + ".jpg")) << name;
        }
    // Picture 2 is the 40 × 30 PPM; three pieces of 10 rows make piece 1 rows 10 to 19, which the
    // crop reproduces.
    kit::Picture source, piece;
    ASSERT_TRUE(kit::load(source, ppm));
    ASSERT_TRUE(source.crop(0, 10, 40, 20));
    ASSERT_TRUE(kit::load(piece, decision.job.destFolder + "/0000201.jxl", kit::Format::Jxl)) << piece.lastError();
    ASSERT_EQ(piece.height(), 10u);
    // 120 bytes is 40 pixels at 3 bytes each, so every row must match the source row exactly, with
    // no quality loss.
    for (std::uint32_t y = 0; y < 10; ++y)
        EXPECT_TRUE(std::equal(piece.row(y), piece.row(y) + 120, source.row(y))) << y;
}

// The largest pieces of a picture as listed, against the limit of the format
// they are written in, and the setting that makes them fit.
TEST(FormatLimits, PiecesOverTheirFormatsLimitAreNamedWithTheSettingThatFits) {
    // The default CutJob has one cut, so bands halve the height: 32766 rows give two pieces of
    // 16383, which fit WebP, and 32768 give 16384, one row over.
    CutJob bands;  // one cut: two bands
    CutJob whole = bands;
    whole.cutCount = 0;
    CutJob columns = whole;
    columns.direction = CutDirection::Vertical;
    // An overlap of 10 lengthens each piece, so the piece height that fits drops from 16383 to
    // 16373.
    CutJob overlapped = bands;
    overlapped.overlap = 10;
    // A 2 × 2 grid over 40000 × 20000 gives 20000-pixel cells; 3 columns give 13333 wide and 10000
    // tall, which fit.
    CutJob grid;
    grid.gridColumns = grid.gridRows = 2;
    // Shrinking is applied before the limit check: 1600 × 40000 shrunk to width 800 is 800 ×
    // 40000, and one cut gives 800 × 20000 pieces, still over.
    CutJob shrunk = whole;
    shrunk.shrinkEnabled = true;
    shrunk.shrinkSize = 800;
    CutJob lossless = whole;
    lossless.lossless = true;
    const struct {
        const char* what;
        CutJob job;
        OutputFormat format;
        kit::Format source;
        std::uint32_t width, height;
        const char* refusal;  // null: the pieces fit
    } cases[] = {
        {"webp at its limit", whole, OutputFormat::Webp, kit::Format::Png, 800, 16383, nullptr},
        {"webp a row over", whole, OutputFormat::Webp, kit::Format::Png, 800, 16384,
         "a piece of 800 × 16384 pixels is larger than WebP holds (16383 pixels a side): --piece-height 16383 fits"},
        {"webp bands that fit", bands, OutputFormat::Webp, kit::Format::Png, 800, 32766, nullptr},
        {"webp bands a row over", bands, OutputFormat::Webp, kit::Format::Png, 800, 32768, "800 × 16384"},
        {"webp too wide", whole, OutputFormat::Webp, kit::Format::Png, 20000, 100, "--shrink-width 16383 fits"},
        {"webp columns", columns, OutputFormat::Webp, kit::Format::Png, 20000, 100, "--piece-width 16383 fits"},
        {"both ways", whole, OutputFormat::Webp, kit::Format::Png, 20000, 20000,
         "--piece-height 16383 and --shrink-width 16383 fits"},
        {"an overlap lengthens pieces", overlapped, OutputFormat::Webp, kit::Format::Png, 800, 40000,
         "--piece-height 16373 fits"},
        {"grid", grid, OutputFormat::Webp, kit::Format::Png, 40000, 20000, "--grid 3x2 fits"},
        {"shrunk first", shrunk, OutputFormat::Webp, kit::Format::Png, 1600, 40000, "800 × 20000"},
        {"jpeg at libjpeg's limit", whole, OutputFormat::Jpg, kit::Format::Png, 100, 65500, nullptr},
        {"jpeg over it", whole, OutputFormat::Jpg, kit::Format::Png, 100, 65501, "JPEG holds (65500 pixels a side)"},
        {"gif at its limit", whole, OutputFormat::Gif, kit::Format::Png, 65535, 10, nullptr},
        {"gif over it", whole, OutputFormat::Gif, kit::Format::Png, 65536, 10, "GIF holds (65535 pixels a side)"},
        {"avif at its limit", whole, OutputFormat::Avif, kit::Format::Png, 10, 65536, nullptr},
        {"avif over it", whole, OutputFormat::Avif, kit::Format::Png, 10, 65537, "AVIF holds (65536 pixels a side)"},
        {"jxl", whole, OutputFormat::Jxl, kit::Format::Png, 10, 1u << 30, nullptr},
        {"jxl over it", whole, OutputFormat::Jxl, kit::Format::Png, 10, (1u << 30) + 1, "JPEG XL holds"},
        {"png has none", whole, OutputFormat::Png, kit::Format::Png, 10, 4000000000u, nullptr},
        {"same: webp source", whole, OutputFormat::Same, kit::Format::Webp, 10, 16384, "WebP holds"},
        {"same: png source", whole, OutputFormat::Same, kit::Format::Png, 10, 16384, nullptr},
        // A JPEG cut losslessly is a JPEG piece before it is recompressed.
        {"lossless jxl, jpeg source", lossless, OutputFormat::Jxl, kit::Format::Jpg, 10, 65501, "JPEG holds"},
        {"lossless jxl, other source", lossless, OutputFormat::Jxl, kit::Format::Png, 10, 65501, nullptr},
    };
    for (const auto& c : cases) {
        CutJob job = c.job;
        job.format = c.format;
        // Only the planned picture size and source format are given; nothing is decoded or
        // encoded.
        const auto refusal = PictureOverFormatLimit(job, c.source, c.width, c.height);
        if (!c.refusal) {
            // The message is only streamed when the expectation fails, that is when refusal holds
            // a value, so dereferencing it there is sound.
            EXPECT_FALSE(refusal) << c.what << ": " << *refusal;
            continue;
        }
        ASSERT_TRUE(refusal) << c.what;
        // A substring match lets short cases check just the part of the message they care about.
        EXPECT_NE(refusal->find(c.refusal), std::string::npos) << c.what << ": " << *refusal;
    }
}

// A picture the start could not check (a joined chapter, a window list in
// each source's format) fails in the run, held or streamed, before any of
// its pieces is encoded; the next picture is cut.
TEST(FormatLimits, TooLargeInTheRunFailsThePictureBeforeAnyPiece) {
    TempDir dir;
    const std::string tall = dir / "tall.ppm", small = dir / "small.ppm";
    // 16384 rows with no cut make one piece a row over the WebP limit; the small picture after it
    // fits.
    writeCoordinatePpm(tall, 4, 16384);
    writeCoordinatePpm(small, 4, 10);
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "held");
        // Cut count 0: each picture is written as one piece.
        const CutJob job = jobInto(dir / (streamed ? "streamed" : "held"), OutputFormat::Webp, 0);
        ListSource rows;
        rows.rows = {tall, small};
        RecordingSink sink;
        CutWorker worker(job, rows, sink, 1);
        // A hold limit of 0 makes the worker cut as rows are decoded instead of holding the
        // picture whole.
        if (streamed) worker.setHoldWholeBytes(0);
        sink.report = worker.run();
        // Exactly one reason: the tall picture fails and the small one does not.
        ASSERT_EQ(sink.reasons.size(), 1u);
        EXPECT_NE(sink.reasons[0].find(tall + ": a piece of 4 × 16384 pixels is larger than WebP holds"),
                  std::string::npos)
            << sink.reasons[0];
        EXPECT_NE(sink.reasons[0].find("--piece-height 16383"), std::string::npos);
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(job.destFolder))
            written.push_back(entry.path().filename().string());
        // Only the small picture's piece exists, so the tall picture wrote nothing, not even a
        // partial piece.
        EXPECT_EQ(written, std::vector<std::string>{"0000100.webp"});
    }
}
