// Pictures cut as their rows are decoded give the pieces a picture held whole
// gives, byte for byte; a picture over the memory cap is cut in bands; a
// picture that fails halfway leaves nothing behind.
#include "EngineTestUtils.h"

#include "engine/kit/Io.h"

#include <cstring>
#include <limits>
#include <map>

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
    std::vector<std::string> lines, reasons;
    std::map<std::string, std::vector<std::uint8_t>> files;
};

Outcome cut(const CutJob& base, const std::string& source, std::uint64_t holdWholeBytes, unsigned threads) {
    TempDir dest;
    CutJob job = base;
    job.destFolder = dest.path().string();
    ListSource rows;
    rows.rows = {source};
    RecordingSink sink;
    CutWorker worker(job, rows, sink, threads);
    worker.setHoldWholeBytes(holdWholeBytes);
    worker.run();
    Outcome run{sink.lines, sink.reasons, {}};
    for (const std::string& name : dest.files()) run.files[name] = fileBytes(dest.path() / name);
    return run;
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
    {"too many pieces", [](CutJob& j) { j.cutCount = 300; }},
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
        }
    }
}

std::vector<std::string> streamablePictures() {
    static TempDir made;
    std::vector<std::string> paths;
    for (const char* folder : {"png", "jpeg", "bmp", "pnm", "tiff"})
        for (const auto& e : std::filesystem::directory_iterator(std::string(QELVAR_TEST_DATA_DIR) + "/" + folder)) {
            const std::string ext = e.path().extension().string();
            if (ext != ".rgba" && ext != ".py" && ext != ".sh") paths.push_back(e.path().string());
        }
    // Pictures made here: smart cuts that move, and an alpha plane that only
    // its last row shows to be needed.
    for (const bool alpha : {false, true}) {
        const kit::Picture page = gutteredPage(23, 61, alpha);
        for (const auto& [format, ext] : {std::pair{kit::Format::Png, ".png"}, std::pair{kit::Format::Bmp, ".bmp"},
                                          std::pair{kit::Format::Jpg, ".jpg"}}) {
            if (alpha && format == kit::Format::Jpg) continue;
            const std::string path = made / (std::string(alpha ? "alpha" : "page") + ext);
            kit::Error error;
            EXPECT_TRUE(kit::save(page, path, format, error)) << error.detail;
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

}  // namespace
