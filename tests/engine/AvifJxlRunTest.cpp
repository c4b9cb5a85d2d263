// Runs that write AVIF and JPEG XL: each source's own format with -f same,
// metadata kept, JPEG pieces cut losslessly and recompressed into JPEG XL.
#include "EngineTestUtils.h"
#include "JpegTestFiles.h"

#include "engine/job/StartChecks.h"
#include "engine/kit/Io.h"
#include "engine/kit/codecs/Exif.h"

#include <algorithm>
#include <cstdlib>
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

std::string fixture(const std::string& name) { return std::string(QELVAR_TEST_DATA_DIR) + "/" + name; }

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
    const CutJob job = jobInto(dir / "out", OutputFormat::Same);
    const RecordingSink sink = runJob(job, rows);
    ASSERT_FALSE(sink.report.anyFailure()) << (sink.reasons.empty() ? "" : sink.reasons[0]);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        kit::Picture source, piece;
        ASSERT_TRUE(kit::load(source, rows.rows[i]));
        const std::string path = job.destFolder + "/0000" + std::to_string(i) + "00" + cases[i].extension;
        ASSERT_TRUE(kit::load(piece, path, cases[i].expected)) << path << ": " << piece.lastError();
        EXPECT_EQ(piece.width(), source.width()) << path;
        EXPECT_EQ(piece.hasAlpha(), source.hasAlpha()) << path;
    }
}

// --keep-metadata: the EXIF and XMP that JPEG pieces get (no orientation,
// no thumbnail, no position) go into AVIF and JPEG XL pieces; without it
// neither goes.
TEST(AvifJxlRun, KeptMetadataTravelsAsIntoOtherPieces) {
    TempDir dir;
    const std::string photo = fixture("metadata/photo.jpg");
    kit::Picture source;
    ASSERT_TRUE(kit::load(source, photo));
    ASSERT_TRUE(source.exif() && source.xmp());
    const std::vector<std::uint8_t> exif = kit::exifForPieces(source.exif()->data(), source.exif()->size(), false);
    ASSERT_FALSE(exif.empty());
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
            const auto holds = [&](const auto& what) {
                return std::search(bytes.begin(), bytes.end(), what.begin(), what.end()) != bytes.end();
            };
            EXPECT_EQ(holds(exif), keep) << job.destFolder;
            EXPECT_EQ(holds(creator), keep) << job.destFolder;
            EXPECT_FALSE(holds(std::string("GPSLongitude"))) << job.destFolder;
            EXPECT_FALSE(holds(std::string("tiff:Orientation"))) << job.destFolder;
        }
}

// --lossless -f jxl: each JPEG piece, cut in the DCT domain, comes back from
// djxl as the very bytes --lossless -f jpg writes; other sources are kept
// exactly, whatever the quality setting said.
TEST(AvifJxlRun, LosslessJxlPiecesGiveBackTheLosslessJpegPieces) {
    if (std::system("command -v djxl >/dev/null 2>&1") != 0) GTEST_SKIP() << "djxl is not installed";
    TempDir dir;
    const std::string plain = dir / "plain.jpg", progressive = dir / "progressive.jpg", ppm = dir / "page.ppm";
    writeBytes(plain, makeJpeg({100, 75, 2, 1}));
    JpegRecipe recipe{96, 64, 1, 1};
    recipe.progressive = true;
    writeBytes(progressive, makeJpeg(recipe));
    writeCoordinatePpm(ppm, 40, 30);

    RunSettings settings;
    settings.destFolder = dir / "jxl";
    settings.cutCountText = "2";
    settings.formatIndex = int(OutputFormat::Jxl);
    settings.qualityText = "40";
    settings.lossless = true;
    const StartDecision decision = CheckStart(settings);
    ASSERT_TRUE(decision.accepted) << decision.message;
    EXPECT_EQ(decision.job.quality, 100);
    CutJob asJpeg = decision.job;
    asJpeg.format = OutputFormat::Jpg;
    asJpeg.destFolder = dir / "jpg";
    std::filesystem::create_directories(decision.job.destFolder);
    std::filesystem::create_directories(asJpeg.destFolder);

    ListSource rows;
    rows.rows = {plain, progressive, ppm};
    for (const CutJob& job : {decision.job, asJpeg}) {
        const RecordingSink sink = runJob(job, rows, 2);
        ASSERT_FALSE(sink.report.anyFailure()) << (sink.reasons.empty() ? "" : sink.reasons[0]);
    }
    for (int picture = 0; picture < 2; ++picture)
        for (int k = 0; k < 3; ++k) {
            const std::string name = "0000" + std::to_string(picture) + "0" + std::to_string(k);
            const std::string back = dir / (name + "-back.jpg");
            const std::string command =
                "djxl " + decision.job.destFolder + "/" + name + ".jxl " + back + " >/dev/null 2>&1";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            EXPECT_TRUE(fileBytes(back) == fileBytes(asJpeg.destFolder + "/" + name + ".jpg")) << name;
        }
    kit::Picture source, piece;
    ASSERT_TRUE(kit::load(source, ppm));
    ASSERT_TRUE(source.crop(0, 10, 40, 20));
    ASSERT_TRUE(kit::load(piece, decision.job.destFolder + "/0000201.jxl", kit::Format::Jxl)) << piece.lastError();
    ASSERT_EQ(piece.height(), 10u);
    for (std::uint32_t y = 0; y < 10; ++y)
        EXPECT_TRUE(std::equal(piece.row(y), piece.row(y) + 120, source.row(y))) << y;
}
