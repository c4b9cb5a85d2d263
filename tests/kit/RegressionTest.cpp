// Every input that once crashed, hung, leaked or over-allocated in a decoder
// (found by the fuzz targets under tests/fuzz) is kept under
// tests/data/crashers/<target>/ and listed in tests/data/crashers/EXPECT.tsv
// with what the kit must do with it now. Each is loaded both as its own format
// and as a file of unknown format. Leaks and memory faults show only in the
// sanitizer build of the tests, which CI runs.
#include "CodecTestUtils.h"
#include "engine/kit/Io.h"

#include "engine/kit/Picture.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using qelvar::kit::Format;
using qelvar::kit::Picture;

namespace {

namespace fs = std::filesystem;

const fs::path kCrashers = qelvar::test::fixturePath("crashers");

// Folder name (the fuzz target's name) -> the format it was found with.
const std::map<std::string, Format> kFolderFormats = {
    {"bmp", Format::Bmp},   {"jpeg", Format::Jpg},  {"ico", Format::Ico},      {"gif", Format::Gif},
    {"png", Format::Png},   {"tiff", Format::Tif},  {"mng", Format::Mng},      {"tga", Format::Tga},
    {"pcx", Format::Pcx},   {"wbmp", Format::Wbmp}, {"wmf", Format::Wmf},      {"jp2", Format::Jp2},
    {"jpc", Format::Jpc},   {"pgx", Format::Pgx},   {"pnm", Format::Pnm},      {"ras", Format::Ras},
    {"ska", Format::Ska},   {"raw", Format::Raw},   {"webp", Format::Webp},    {"avif", Format::Avif},
    {"heif", Format::Heif}, {"jxl", Format::Jxl},   {"load", Format::Unknown},
};

struct Case {
    std::string file;    // <target>/<name>
    std::string expect;  // "bad", or "ok WxH"
};

std::vector<Case> readCases() {
    std::vector<Case> cases;
    std::ifstream in(kCrashers / "EXPECT.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Case c;
        std::getline(fields, c.file, '\t');
        std::getline(fields, c.expect, '\t');
        cases.push_back(c);
    }
    return cases;
}

// What the kit made of the file, in the table's words.
std::string outcome(const Picture& picture, bool loaded) {
    if (!loaded) {
        EXPECT_FALSE(picture.isValid());
        EXPECT_FALSE(picture.lastError().empty());
        return "bad";
    }
    // The last byte of every row, for AddressSanitizer to check the buffer.
    for (std::uint32_t y = 0; y < picture.height(); ++y) {
        volatile std::uint8_t last = picture.row(y)[picture.stride() - 1];
        (void)last;
    }
    return "ok " + std::to_string(picture.width()) + "x" + std::to_string(picture.height());
}

}  // namespace

TEST(Regression, EveryKeptReproducerIsListed) {
    std::set<std::string> listed;
    for (const Case& c : readCases()) listed.insert(c.file);
    ASSERT_FALSE(listed.empty());
    for (const auto& folder : fs::directory_iterator(kCrashers)) {
        if (!folder.is_directory()) continue;
        const std::string target = folder.path().filename().string();
        EXPECT_TRUE(kFolderFormats.count(target)) << "no format for folder " << target;
        for (const auto& file : fs::directory_iterator(folder.path()))
            EXPECT_TRUE(listed.count(target + "/" + file.path().filename().string()))
                << target << "/" << file.path().filename().string() << " is not in EXPECT.tsv";
    }
}

TEST(Regression, ReproducersEndCleanly) {
    for (const Case& c : readCases()) {
        SCOPED_TRACE(c.file);
        const std::vector<std::uint8_t> bytes = qelvar::test::readBytes((kCrashers / c.file).string());
        ASSERT_FALSE(bytes.empty());
        const std::string target = c.file.substr(0, c.file.find('/'));
        ASSERT_TRUE(kFolderFormats.count(target));
        Picture picture;
        const bool named = loadFromMemory(picture, bytes.data(), bytes.size(), kFolderFormats.at(target));
        EXPECT_EQ(outcome(picture, named), c.expect) << picture.lastError();
        // Unnamed, another decoder may take the file first; it must still end cleanly.
        const bool unnamed = loadFromMemory(picture, bytes.data(), bytes.size());
        outcome(picture, unnamed);
    }
}

TEST(Regression, AlphaPlaneCountsAgainstTheCap) {
    // 1 bit a pixel keeps the pixels small, but the alpha plane takes a byte
    // for each: 30000 x 10000 is 37.5 MB of pixels and 300 MB of alpha.
    Picture picture;
    EXPECT_TRUE(picture.create(30000, 10000, 1));
    EXPECT_FALSE(picture.enableAlpha());
    EXPECT_FALSE(picture.hasAlpha());
    EXPECT_FALSE(picture.create(30000, 10000, 1, true));
    EXPECT_EQ(picture.lastError(),
              "picture too large to hold whole: 30000 × 10000 at 8 bits needs 300 MB, the limit is 256 MiB");
    EXPECT_TRUE(picture.create(16384, 16384, 1, true));  // 256 MiB of alpha: within the cap
}
