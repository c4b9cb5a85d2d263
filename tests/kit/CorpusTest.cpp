// Every file of the public decoder suites, through the decoder its format
// names and through automatic detection: files marked ok decode at their
// size, files marked bad are refused cleanly, the rest must not crash.
#include "CodecTestUtils.h"
#include "engine/kit/Io.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using qelvar::kit::Format;
using qelvar::kit::Picture;

namespace {

struct CorpusCase {
    std::string suite, file, expect, format, decoders;
    std::uint32_t width = 0, height = 0;
};

void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.suite << "/" << c.file << " (" << c.expect << ")"; }

Format formatFromName(const std::string& name) {
    static const std::map<std::string, Format> formats = {
        {"bmp", Format::Bmp},   {"jpeg", Format::Jpg}, {"ico", Format::Ico}, {"gif", Format::Gif}, {"png", Format::Png},
        {"tiff", Format::Tif},  {"mng", Format::Mng},  {"jng", Format::Mng}, {"tga", Format::Tga}, {"pcx", Format::Pcx},
        {"wbmp", Format::Wbmp}, {"jp2", Format::Jp2},  {"j2k", Format::Jpc}, {"pgx", Format::Pgx}, {"pnm", Format::Pnm},
        {"ras", Format::Ras},   {"raw", Format::Raw},
    };
    const auto it = formats.find(name);
    return it == formats.end() ? Format::Unknown : it->second;
}

std::vector<CorpusCase> readCorpus() {
    std::vector<CorpusCase> cases;
    namespace fs = std::filesystem;
    const fs::path root = qelvar::test::corpusDir();
    if (!fs::is_directory(root)) return cases;
    std::vector<fs::path> suites;
    for (const auto& entry : fs::directory_iterator(root))
        if (fs::exists(entry.path() / "EXPECT.tsv")) suites.push_back(entry.path());
    std::sort(suites.begin(), suites.end());
    for (const fs::path& suite : suites) {
        std::ifstream in(suite / "EXPECT.tsv");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::stringstream fields(line);
            CorpusCase c;
            c.suite = suite.filename().string();
            std::getline(fields, c.file, '\t');
            std::getline(fields, c.expect, '\t');
            std::getline(fields, c.format, '\t');
            std::string reason;
            std::getline(fields, reason, '\t');
            std::getline(fields, c.decoders, '\t');
            std::string kind;
            std::stringstream expect(c.expect);
            expect >> kind;
            std::string size;
            if (expect >> size) {
                const auto x = size.find('x');
                c.width = std::uint32_t(std::stoul(size.substr(0, x)));
                c.height = std::uint32_t(std::stoul(size.substr(x + 1)));
            }
            c.expect = kind;
            cases.push_back(c);
        }
    }
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<CorpusCase>& info) {
    return qelvar::test::testName(info.param.suite + "_" + info.param.format + "_" + info.param.file) + "_" +
           std::to_string(info.index);
}

class Corpus : public ::testing::TestWithParam<CorpusCase> {};

// The suites disagree on the size of a GIF whose first image overhangs its
// logical screen: pygif wants the screen (2×2 for an image at 2,2), image-rs
// wants the screen widened to hold the image (40×40 for a 32×32 screen with a
// 16×16 image at 24,24). The kit widens, as browsers do; for the pygif pair
// only the decoding itself is checked.
bool suitesDisagreeOnSize(const CorpusCase& c) {
    return c.suite == "gif-pygif" && (c.file == "image-outside-bg.gif" || c.file == "image-overlap-bg.gif");
}

// A JPEG that libjpeg itself decoded only with a warning that its data was
// corrupt has guessed pixels: the kit refuses it in libjpeg's words.
bool refusedAsLibjpegWarned(const CorpusCase& c, const Picture& picture, bool loaded) {
    return !loaded && c.decoders.find("djpeg:ok~") != std::string::npos &&
           (picture.lastError().starts_with("Corrupt JPEG data") ||
            picture.lastError() == "JPEG: premature end of data");
}

void checkOutcome(const CorpusCase& c, const Picture& picture, bool loaded, const char* how) {
    SCOPED_TRACE(std::string(how) + ": " + c.suite + "/" + c.file + " (" + c.expect + ")");
    if (c.expect == "ok" && refusedAsLibjpegWarned(c, picture, loaded)) return;
    if (c.expect == "ok") {
        ASSERT_TRUE(loaded) << picture.lastError();
    } else if (c.expect == "bad") {
        EXPECT_FALSE(loaded) << "decoded as " << picture.width() << "x" << picture.height();
        EXPECT_FALSE(loaded || picture.lastError().empty());
        return;
    }
    if (loaded && c.width != 0 && !suitesDisagreeOnSize(c)) {
        EXPECT_EQ(picture.width(), c.width);
        EXPECT_EQ(picture.height(), c.height);
    }
}

}  // namespace

TEST_P(Corpus, DecodesAsExpected) {
    const CorpusCase& c = GetParam();
    const auto bytes = qelvar::test::readBytes(qelvar::test::corpusDir() + "/" + c.suite + "/" + c.file);
    const Format format = formatFromName(c.format);
    ASSERT_NE(format, Format::Unknown) << c.format;

    Picture detected;
    const bool detectedLoaded = loadFromMemory(detected, bytes.data(), bytes.size());
    checkOutcome(c, detected, detectedLoaded, "automatic detection");

    // The named decoder must agree, except where the file holds another
    // format than its suite says (a PNG filed as PNM): detection found it.
    Picture named;
    const bool namedLoaded = loadFromMemory(named, bytes.data(), bytes.size(), format);
    if (!namedLoaded && detectedLoaded && c.expect != "bad") return;
    checkOutcome(c, named, namedLoaded, "named decoder");
}

INSTANTIATE_TEST_SUITE_P(Suites, Corpus, ::testing::ValuesIn(readCorpus()), caseName);
// Missing suites are reported by the test below, in words.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Corpus);

// Without the suites every case above would vanish and the run would pass.
TEST(CorpusSuites, ArePresent) {
    ASSERT_TRUE(std::filesystem::is_directory(qelvar::test::corpusDir()))
        << "the decoder suites are missing: " << qelvar::test::corpusDir();
    EXPECT_FALSE(readCorpus().empty()) << "no EXPECT.tsv lists a case under " << qelvar::test::corpusDir();
}
