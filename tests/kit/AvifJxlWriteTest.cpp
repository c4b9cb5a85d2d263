// AVIF and JPEG XL pieces: read back by the libraries' own tools (avifdec,
// djxl), exact at quality 100 and close below it, alpha kept; the colour
// profile, EXIF and XMP carried; a JPEG recompressed into JPEG XL comes
// back from djxl byte for byte.
#include "CodecTestUtils.h"
#include "engine/kit/Io.h"

#include <cstdio>
#include <fstream>

using qelvar::kit::Format;
using qelvar::kit::Picture;
using qelvar::kit::PictureView;
using namespace qelvar::test;

namespace {

bool toolInstalled(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::uint8_t> encodeOrFail(const PictureView& view, Format format) {
    std::vector<std::uint8_t> bytes;
    qelvar::kit::Error error;
    EXPECT_TRUE(qelvar::kit::encodeView(view, format, bytes, error)) << error.detail;
    return bytes;
}

// The file decoded by its library's own tool into PNG, read back as a picture.
Picture decodedByTool(Format format, const std::vector<std::uint8_t>& bytes, const std::string& name) {
    const std::string file = tempPath(name + (format == Format::Avif ? ".avif" : ".jxl"));
    const std::string png = tempPath(name + ".png");
    writeFile(file, bytes);
    const std::string command =
        std::string(format == Format::Avif ? "avifdec " : "djxl ") + file + " " + png + " >/dev/null 2>&1";
    Picture back;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_TRUE(load(back, png, Format::Png)) << back.lastError();
    std::remove(file.c_str());
    std::remove(png.c_str());
    return back;
}

const char* toolOf(Format format) { return format == Format::Avif ? "avifdec" : "djxl"; }

struct Case {
    Format format;
    float quality;
    bool alpha;
    int tolerance;         // the largest step any channel may be off by
    double meanTolerance;  // and the mean step over all channels
};

double meanDifference(const Picture& a, const Picture& b) {
    double sum = 0;
    for (std::uint32_t y = 0; y < a.height(); ++y)
        for (std::uint32_t x = 0; x < a.width(); ++x) {
            const qelvar::kit::Rgba p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) + std::abs(p.a - q.a);
        }
    return sum / (4.0 * a.width() * a.height());
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << (c.format == Format::Avif ? "avif" : "jxl") << "-q" << c.quality << (c.alpha ? "-alpha" : "");
}

class AvifJxlWrite : public ::testing::TestWithParam<Case> {};

TEST_P(AvifJxlWrite, ToolDecodesThePieceAsTheSource) {
    const Case& c = GetParam();
    if (!toolInstalled(toolOf(c.format))) GTEST_SKIP() << toolOf(c.format) << " is not installed";
    // Lossless is shown on pixels that all differ; lossy on a smooth picture,
    // which such coders are made for.
    Picture source = c.quality >= 100 ? makeGradient(61, 37, c.alpha) : makeSmooth(64, 48);
    if (c.alpha && c.quality < 100) {
        ASSERT_TRUE(source.enableAlpha());
        for (std::uint32_t y = 0; y < source.height(); ++y)
            for (std::uint32_t x = 0; x < source.width(); ++x) source.alphaRow(y)[x] = std::uint8_t(255 - x * 3);
    }
    PictureView view = source.view();
    view.quality = c.quality;
    const Picture back = decodedByTool(c.format, encodeOrFail(view, c.format), "piece");
    EXPECT_EQ(back.hasAlpha(), c.alpha);
    EXPECT_TRUE(maxDifferenceAtMost(source, back, c.tolerance));
    if (back.width() == source.width() && back.height() == source.height())
        EXPECT_LE(meanDifference(source, back), c.meanTolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, AvifJxlWrite,
                         // JPEG XL spends its few bits of so small a picture unevenly: cjxl's files of it
                         // are off by as much at the corners, about a step or two on average.
                         ::testing::Values(Case{Format::Avif, 100, false, 0, 0}, Case{Format::Avif, 100, true, 0, 0},
                                           Case{Format::Avif, 90, false, 6, 1.5}, Case{Format::Avif, 75, true, 10, 2},
                                           Case{Format::Jxl, 100, false, 0, 0}, Case{Format::Jxl, 100, true, 0, 0},
                                           Case{Format::Jxl, 90, false, 30, 1.5},
                                           Case{Format::Jxl, 75, true, 40, 2.5}));

class AvifJxlFormat : public ::testing::TestWithParam<Format> {};

// The quality setting reaches the encoder: lower quality, fewer bytes.
TEST_P(AvifJxlFormat, LowerQualityMakesSmallerFiles) {
    Picture source;
    ASSERT_TRUE(load(source, fixturePath("metadata/photo.jpg"))) << source.lastError();
    std::size_t previous = SIZE_MAX;
    for (float quality : {100.0f, 95.0f, 50.0f, 10.0f}) {
        PictureView view = source.view();
        view.quality = quality;
        const std::size_t size = encodeOrFail(view, GetParam()).size();
        EXPECT_LT(size, previous) << "quality " << quality;
        previous = size;
    }
}

TEST_P(AvifJxlFormat, StripOfAWiderPictureEncodesLikeItsCopy) { expectStripEncodesLikeCopy(GetParam()); }

// The kit's own decoder reads the profile back; EXIF and XMP are stored as
// given (the piece writer has made them fit for a piece already).
TEST_P(AvifJxlFormat, ProfileExifAndXmpTravelIntoThePiece) {
    Picture withProfile;
    ASSERT_TRUE(load(withProfile, fixturePath("icc/with-profile.png"))) << withProfile.lastError();
    ASSERT_NE(withProfile.iccProfile(), nullptr);
    const std::vector<std::uint8_t> exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 'q', 'e', 'x'};
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>qelvar-xmp-mark</x:xmpmeta>";
    PictureView view = withProfile.view();
    view.quality = 100;
    view.exif = exif.data();
    view.exifSize = exif.size();
    view.xmp = reinterpret_cast<const std::uint8_t*>(xmp.data());
    view.xmpSize = xmp.size();
    const std::vector<std::uint8_t> bytes = encodeOrFail(view, GetParam());
    const auto contains = [&](const std::uint8_t* what, std::size_t size) {
        return std::search(bytes.begin(), bytes.end(), what, what + size) != bytes.end();
    };
    EXPECT_TRUE(contains(exif.data(), exif.size()));
    EXPECT_TRUE(contains(view.xmp, view.xmpSize));

    Picture back;
    ASSERT_TRUE(loadFromMemory(back, bytes.data(), bytes.size(), GetParam())) << back.lastError();
    ASSERT_NE(back.iccProfile(), nullptr);
    EXPECT_TRUE(*back.iccProfile() == *withProfile.iccProfile());
    EXPECT_TRUE(maxDifferenceAtMost(withProfile, back, 0));
}

INSTANTIATE_TEST_SUITE_P(Formats, AvifJxlFormat, ::testing::Values(Format::Avif, Format::Jxl),
                         [](const auto& info) { return std::string(info.param == Format::Avif ? "Avif" : "Jxl"); });

TEST(JxlRecompress, DjxlGivesBackTheJpegByteForByte) {
    if (!toolInstalled("djxl")) GTEST_SKIP() << "djxl is not installed";
    for (const char* fixture :
         {"metadata/photo.jpg", "jpeg/progressive.jpg", "jpeg/gray.jpg", "icc/with-profile.jpg"}) {
        const std::vector<std::uint8_t> jpeg = readBytes(fixturePath(fixture));
        std::vector<std::uint8_t> jxl;
        qelvar::kit::Error error;
        ASSERT_TRUE(qelvar::kit::recompressJpegAsJxl(jpeg.data(), jpeg.size(), jxl, error)) << fixture << error.detail;
        const std::string file = tempPath("recompressed.jxl"), back = tempPath("back.jpg");
        writeFile(file, jxl);
        ASSERT_EQ(std::system(("djxl " + file + " " + back + " >/dev/null 2>&1").c_str()), 0) << fixture;
        EXPECT_TRUE(readBytes(back) == jpeg) << fixture;
        std::remove(file.c_str());
        std::remove(back.c_str());
    }
}

TEST(JxlRecompress, WhatIsNoJpegIsRefused) {
    const std::vector<std::uint8_t> png = readBytes(fixturePath("icc/with-profile.png"));
    std::vector<std::uint8_t> jxl;
    qelvar::kit::Error error;
    EXPECT_FALSE(qelvar::kit::recompressJpegAsJxl(png.data(), png.size(), jxl, error));
    EXPECT_FALSE(error.detail.empty());
    EXPECT_TRUE(jxl.empty());
}

}  // namespace

namespace {

// The largest side each encoder takes, and a refusal without output one
// pixel past it. JPEG XL's limit (2^30) is past what a picture can hold,
// so its refusal is shown on a view whose pixels are never read.
TEST(AvifJxlLimits, EncodersTakeTheirLargestSideAndRefuseOnePast) {
    Picture atLimit, past;
    ASSERT_TRUE(atLimit.create(65536, 2, 24));
    ASSERT_TRUE(past.create(2, 65537, 24));
    PictureView view = atLimit.view();
    view.quality = 50;
    EXPECT_FALSE(encodeOrFail(view, Format::Avif).empty());

    std::vector<std::uint8_t> bytes;
    qelvar::kit::Error error;
    view = past.view();
    EXPECT_FALSE(qelvar::kit::encodeView(view, Format::Avif, bytes, error));
    EXPECT_NE(error.detail.find("65536"), std::string::npos) << error.detail;
    EXPECT_TRUE(bytes.empty());

    view.width = (1u << 30) + 1;
    view.height = 1;
    EXPECT_FALSE(qelvar::kit::encodeView(view, Format::Jxl, bytes, error));
    EXPECT_NE(error.detail.find("1073741824"), std::string::npos) << error.detail;
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
