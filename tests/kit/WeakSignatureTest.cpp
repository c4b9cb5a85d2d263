// TGA, PCX and WBMP carry no real signature, and an unnamed file reaches
// them after BMP, JPEG, ICO, GIF, PNG, TIFF and MNG but before JPEG 2000,
// PGX, PNM and Sun raster. So they must refuse everything that is not
// theirs: files the kit writes, the other formats' fixtures, text, zeros and
// random bytes, also random bytes behind their own first marks.
#include "CodecTestUtils.h"
#include "engine/kit/Io.h"

#include <cstdio>
#include <fstream>
#include <random>

using qelvar::kit::Format;
using qelvar::kit::Picture;
using namespace qelvar::test;

namespace {

struct Foreign {
    std::string name;
    std::vector<std::uint8_t> bytes;
    Format own = Format::Unknown;  // a weak format that may read it
};
void PrintTo(const Foreign& f, std::ostream* os) { *os << f.name; }

std::vector<std::uint8_t> randomBytes(std::mt19937& rng, std::size_t n, std::vector<std::uint8_t> prefix = {}) {
    std::uniform_int_distribution<int> byte(0, 255);
    while (prefix.size() < n) prefix.push_back(std::uint8_t(byte(rng)));
    return prefix;
}

std::vector<Foreign> foreignInputs() {
    std::vector<Foreign> inputs;
    const Picture picture = makeGradient(40, 30);
    const std::pair<Format, const char*> written[] = {{Format::Bmp, "BMP"}, {Format::Jpg, "JPEG"},
                                                      {Format::Gif, "GIF"}, {Format::Png, "PNG"},
                                                      {Format::Jp2, "JP2"}, {Format::Jpc, "JPEG 2000 code stream"}};
    for (const auto& [format, name] : written) {
        Foreign f{std::string("kit-written ") + name, {}};
        qelvar::kit::Error error;
        encode(picture, f.bytes, format, error);
        inputs.push_back(f);
    }
    const std::pair<const char*, Format> fixtures[] = {
        {"tga/rgb24.tga", Format::Tga},     {"tga/mapped-rle.tga", Format::Tga}, {"pcx/pal8.pcx", Format::Pcx},
        {"pcx/mono.pcx", Format::Pcx},      {"wbmp/mono.wbmp", Format::Wbmp},    {"pnm/p1.pbm", Format::Unknown},
        {"pnm/p6.ppm", Format::Unknown},    {"ras/rgb24.ras", Format::Unknown},  {"pgx/gray8.pgx", Format::Unknown},
        {"ico/sizes.ico", Format::Unknown},
    };
    for (const auto& [file, own] : fixtures) inputs.push_back({file, readBytes(fixturePath(file)), own});

    const std::string text = "Qelvar cuts pictures into strips.\nThis is a plain text file, not a picture.\n";
    inputs.push_back({"text", {text.begin(), text.end()}});
    inputs.push_back({"text after blank lines", {}});
    inputs.back().bytes.assign(2, '\n');
    inputs.back().bytes.insert(inputs.back().bytes.end(), text.begin(), text.end());
    inputs.push_back({"zeros", std::vector<std::uint8_t>(4096, 0)});
    inputs.push_back({"one zero byte", std::vector<std::uint8_t>(1, 0)});

    std::mt19937 rng(20240611);
    for (int i = 0; i < 40; ++i) {
        const std::size_t size = 20 + 97 * std::size_t(i);
        inputs.push_back({"random " + std::to_string(i), randomBytes(rng, size)});
        inputs.push_back({"random behind a PCX mark " + std::to_string(i), randomBytes(rng, size, {0x0A, 0x05, 0x01})});
        // Two zero bytes are the whole mark of a WBMP file: such data is only
        // told apart from WBMP by its length, so only TGA and PCX must refuse it.
        inputs.push_back(
            {"random behind two zero bytes " + std::to_string(i), randomBytes(rng, size, {0, 0}), Format::Wbmp});
    }
    return inputs;
}

class WeakSignature : public ::testing::TestWithParam<Foreign> {};

}  // namespace

TEST_P(WeakSignature, RefusesForeignData) {
    const Foreign& f = GetParam();
    ASSERT_FALSE(f.bytes.empty());
    for (const Format format : {Format::Tga, Format::Pcx, Format::Wbmp}) {
        if (format == f.own) continue;
        Picture p;
        EXPECT_FALSE(loadFromMemory(p, f.bytes.data(), f.bytes.size(), format))
            << "format " << int(format) << " decoded it as " << p.width() << "x" << p.height();
    }
}

// Read from a file, data goes first to the decoder that reads its format in
// blocks, by its first bytes; one that finds the data only looks like its
// format leaves it to the others, so the answer is the one the same data
// gets in memory.
TEST_P(WeakSignature, ReadFromAFileGetsTheAnswerItGetsInMemory) {
    const Foreign& f = GetParam();
    const std::string path = tempPath("weak-signature");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
    Picture fromFile, inMemory;
    const bool read = load(fromFile, path);
    EXPECT_EQ(read, loadFromMemory(inMemory, f.bytes.data(), f.bytes.size()));
    EXPECT_EQ(fromFile.lastError(), inMemory.lastError());
    if (read) EXPECT_TRUE(maxDifferenceAtMost(inMemory, fromFile, 0));
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Inputs, WeakSignature, ::testing::ValuesIn(foreignInputs()),
                         [](const ::testing::TestParamInfo<Foreign>& info) { return testName(info.param.name); });
