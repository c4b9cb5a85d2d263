#include "CodecTestUtils.h"
#include "engine/kit/Io.h"

#include <map>

using qelvar::kit::Format;
using qelvar::kit::Picture;
using namespace qelvar::test;

namespace {

std::vector<std::uint8_t> encodeJpg(const Picture& p) {
    std::vector<std::uint8_t> out;
    qelvar::kit::Error error;
    EXPECT_TRUE(encode(p, out, Format::Jpg, error)) << error.detail;
    return out;
}

// The header segments before the first scan, by marker (the first of each kind).
std::map<int, std::vector<std::uint8_t>> headerSegments(const std::vector<std::uint8_t>& jpg) {
    std::map<int, std::vector<std::uint8_t>> segments;
    std::size_t i = 2;
    while (i + 4 <= jpg.size() && jpg[i] == 0xFF && jpg[i + 1] != 0xDA) {
        const std::size_t length = std::size_t(jpg[i + 2]) << 8 | jpg[i + 3];
        if (i + 2 + length > jpg.size()) break;
        segments.emplace(jpg[i + 1],
                         std::vector<std::uint8_t>(jpg.begin() + long(i) + 4, jpg.begin() + long(i + 2 + length)));
        i += 2 + length;
    }
    return segments;
}

int word(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] << 8 | b[at + 1]; }

}  // namespace

struct JpegFixture {
    const char* file;
    int bpp;
    std::uint32_t dpi;
    int tolerance;  // against Pillow, which decodes with the same library but converts CMYK itself
};
void PrintTo(const JpegFixture& f, std::ostream* os) { *os << f.file; }
class JpegVariant : public ::testing::TestWithParam<JpegFixture> {};

TEST_P(JpegVariant, DecodesLikeAnIndependentDecoder) {
    const JpegFixture f = GetParam();
    Picture p;
    EXPECT_TRUE(decodesLikeReference(std::string("jpeg/") + f.file, Format::Jpg, f.tolerance, p));
    EXPECT_EQ(p.bpp(), f.bpp);
    EXPECT_EQ(p.xDpi(), f.dpi);
    EXPECT_EQ(p.yDpi(), f.dpi);
    EXPECT_FALSE(p.hasAlpha());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JpegVariant,
                         ::testing::Values(JpegFixture{"progressive.jpg", 24, 0, 0},
                                           JpegFixture{"cmyk.jpg", 24, 0, 1},  // Adobe-inverted CMYK
                                           JpegFixture{"gray.jpg", 8, 300, 0}));

TEST(Jpeg, GrayDecodesToEightBitsWithAGrayPalette) {
    Picture p;
    ASSERT_TRUE(load(p, fixturePath("jpeg/gray.jpg"), Format::Jpg)) << p.lastError();
    ASSERT_EQ(p.palette().size(), 256u);
    for (unsigned i = 0; i < 256; i += 51)
        EXPECT_EQ(p.palette()[i], (qelvar::kit::Rgba{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 255}));
}

TEST(Jpeg, SmoothPictureSurvivesTheRoundTrip) {
    Picture source = makeSmooth(96, 64);
    source.setQuality(90);
    const std::vector<std::uint8_t> jpg = encodeJpg(source);
    Picture back;
    ASSERT_TRUE(loadFromMemory(back, jpg.data(), jpg.size(), Format::Jpg)) << back.lastError();
    EXPECT_EQ(back.bpp(), 24);
    // Quality 90 with halved chroma stays within a few levels of a smooth ramp.
    EXPECT_TRUE(maxDifferenceAtMost(source, back, 10));
}

TEST(Jpeg, WritesBaselineFourTwoZeroWithJfifDensity) {
    Picture p = makeGradient(40, 30);
    std::vector<std::uint8_t> jpg = encodeJpg(p);
    ASSERT_GE(jpg.size(), 4u);
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
    auto segments = headerSegments(jpg);
    ASSERT_TRUE(segments.count(0xE0));
    std::vector<std::uint8_t> jfif = segments[0xE0];
    ASSERT_GE(jfif.size(), 12u);
    EXPECT_EQ(std::string(jfif.begin(), jfif.begin() + 5), std::string("JFIF\0", 5));
    EXPECT_EQ(jfif[7], 1) << "density in dots per inch";
    EXPECT_EQ(word(jfif, 8), 96);
    EXPECT_EQ(word(jfif, 10), 96);

    // Sequential baseline only: SOF0, no progressive (SOF2) or extended (SOF1) frame.
    EXPECT_FALSE(segments.count(0xC1));
    EXPECT_FALSE(segments.count(0xC2));
    ASSERT_TRUE(segments.count(0xC0));
    const std::vector<std::uint8_t>& sof = segments[0xC0];
    ASSERT_EQ(sof.size(), 6u + 3 * 3);
    EXPECT_EQ(sof[0], 8);
    EXPECT_EQ(word(sof, 1), 30);
    EXPECT_EQ(word(sof, 3), 40);
    EXPECT_EQ(sof[5], 3);
    EXPECT_EQ(sof[6 + 1], 0x22) << "luma 2x2";
    EXPECT_EQ(sof[9 + 1], 0x11) << "Cb 1x1";
    EXPECT_EQ(sof[12 + 1], 0x11) << "Cr 1x1";

    // A known resolution replaces the default.
    p.setResolution(300, 150);
    jfif = headerSegments(encodeJpg(p))[0xE0];
    ASSERT_GE(jfif.size(), 12u);
    EXPECT_EQ(word(jfif, 8), 300);
    EXPECT_EQ(word(jfif, 10), 150);
    Picture back;
    jpg = encodeJpg(p);
    ASSERT_TRUE(loadFromMemory(back, jpg.data(), jpg.size(), Format::Jpg));
    EXPECT_EQ(back.xDpi(), 300u);
    EXPECT_EQ(back.yDpi(), 150u);
}

TEST(Jpeg, QualityIsRoundedAndZeroStillEncodes) {
    const Picture base = makeGradient(32, 24);
    auto withQuality = [&](float q) {
        Picture p = base;
        p.setQuality(q);
        return encodeJpg(p);
    };
    EXPECT_TRUE(withQuality(74.6f) == withQuality(75.0f));
    EXPECT_TRUE(withQuality(74.4f) == withQuality(74.0f));
    EXPECT_FALSE(withQuality(74.0f) == withQuality(75.0f));
    // The library lifts 0 to 1.
    const std::vector<std::uint8_t> zero = withQuality(0.0f);
    EXPECT_TRUE(zero == withQuality(1.0f));
    Picture back;
    EXPECT_TRUE(loadFromMemory(back, zero.data(), zero.size(), Format::Jpg)) << back.lastError();
}

TEST(Jpeg, PictureWiderThanTheFormatIsRefusedWithTheLibrarysReason) {
    Picture p;
    ASSERT_TRUE(p.create(65501, 2, 24));
    std::vector<std::uint8_t> out = {1, 2, 3};
    qelvar::kit::Error error;
    EXPECT_FALSE(encode(p, out, Format::Jpg, error));
    EXPECT_EQ(error.code, qelvar::kit::ErrorCode::Unsupported);
    EXPECT_NE(error.detail.find("65500"), std::string::npos) << error.detail;
    // The same encoder works again afterwards.
    EXPECT_FALSE(encodeJpg(makeGradient(8, 8)).empty());
}

TEST(Jpeg, StripOfALargerPictureEncodesLikeItsCopy) { expectStripEncodesLikeCopy(Format::Jpg); }

// A file whose data ends before its last row is a failed picture, not one
// with made-up grey rows; one that lacks only its end marker, or carries
// bytes a decoder skips, is whole.
TEST(Jpeg, CutShortFilesFailAndHarmlessFlawsDoNot) {
    const std::vector<std::uint8_t> baseline = encodeJpg(makeSmooth(64, 64));
    const std::vector<std::uint8_t> progressive = readBytes(fixturePath("jpeg/progressive.jpg"));
    ASSERT_TRUE(baseline.size() > 100 && progressive.size() > 100);
    std::size_t lastScan = 0;
    for (std::size_t i = 0; i + 1 < progressive.size(); ++i)
        if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) lastScan = i;
    const auto first = [](const std::vector<std::uint8_t>& bytes, std::size_t size) {
        return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + long(size));
    };
    std::vector<std::uint8_t> extraneous = baseline;
    extraneous.insert(extraneous.begin() + 2, {0x00, 0x11, 0x22});

    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const std::vector<std::uint8_t>* whole;  // null: the file must fail as truncated
    } cases[] = {
        {"baseline cut to 10 %", first(baseline, baseline.size() / 10), nullptr},
        {"baseline cut to two thirds", first(baseline, baseline.size() * 2 / 3), nullptr},
        {"baseline cut inside its headers", first(baseline, 100), nullptr},
        {"progressive cut inside a scan", first(progressive, progressive.size() / 2), nullptr},
        {"progressive cut before its last scan", first(progressive, lastScan), nullptr},
        {"baseline without its end marker", first(baseline, baseline.size() - 2), &baseline},
        {"progressive without its end marker", first(progressive, progressive.size() - 2), &progressive},
        {"extraneous bytes before a marker, no end marker", first(extraneous, extraneous.size() - 2), &baseline},
    };
    for (const auto& c : cases) {
        Picture p;
        const bool loaded = loadFromMemory(p, c.bytes.data(), c.bytes.size(), Format::Jpg);
        if (!c.whole) {
            EXPECT_FALSE(loaded) << c.name;
            EXPECT_EQ(p.error().code, qelvar::kit::ErrorCode::Truncated) << c.name << ": " << p.lastError();
            continue;
        }
        ASSERT_TRUE(loaded) << c.name << ": " << p.lastError();
        Picture expected;
        ASSERT_TRUE(loadFromMemory(expected, c.whole->data(), c.whole->size(), Format::Jpg));
        EXPECT_TRUE(maxDifferenceAtMost(expected, p, 0)) << c.name;
    }
}

TEST(Jpeg, ForeignDataIsRefusedByItsSignature) {
    const std::vector<std::uint8_t> png = readBytes(fixturePath("png/gray_alpha.png"));
    Picture p;
    EXPECT_FALSE(loadFromMemory(p, png.data(), png.size(), Format::Jpg));
    EXPECT_EQ(p.lastError(), "Not a JPEG file");
    const std::uint8_t soiOnly[] = {0xFF, 0xD8, 0xFF, 0xD9};
    EXPECT_FALSE(loadFromMemory(p, soiOnly, sizeof soiOnly, Format::Jpg));
    EXPECT_FALSE(p.isValid());
}

TEST(Jpeg, OversizedFrameIsRefusedBeforeAllocating) {
    std::vector<std::uint8_t> jpg = encodeJpg(makeGradient(16, 16));
    // 60000 × 60000 at 24 bits is far over the memory cap.
    for (std::size_t i = 2; i + 9 < jpg.size(); ++i)
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
            jpg[i + 5] = jpg[i + 7] = 60000 >> 8;
            jpg[i + 6] = jpg[i + 8] = 60000 & 0xFF;
            break;
        }
    Picture p;
    EXPECT_FALSE(loadFromMemory(p, jpg.data(), jpg.size(), Format::Jpg));
    EXPECT_EQ(p.lastError(),
              "picture too large to hold whole: 60000 × 60000 at 24 bits needs 10800 MB, the limit is 256 MiB");
}

TEST(Jpeg, EndlessProgressiveScansAreCutShort) {
    // Progressive files are decoded scan by scan over the whole picture, so a
    // file repeating one small scan could take minutes on a large frame.
    const std::vector<std::uint8_t> progressive = readBytes(fixturePath("jpeg/progressive.jpg"));
    std::size_t sos = 2;
    while (sos + 4 < progressive.size() && !(progressive[sos] == 0xFF && progressive[sos + 1] == 0xDA))
        sos += 2 + (std::size_t(progressive[sos + 2]) << 8 | progressive[sos + 3]);
    ASSERT_LT(sos + 4, progressive.size());
    // The scan runs to the next marker that is neither stuffing nor a restart.
    std::size_t end = sos + 2;
    while (end + 1 < progressive.size() && !(progressive[end] == 0xFF && progressive[end + 1] != 0 &&
                                             (progressive[end + 1] < 0xD0 || progressive[end + 1] > 0xD7)))
        ++end;
    std::vector<std::uint8_t> endless(progressive.begin(), progressive.begin() + long(sos));
    for (int i = 0; i < 600; ++i)
        endless.insert(endless.end(), progressive.begin() + long(sos), progressive.begin() + long(end));
    endless.push_back(0xFF);
    endless.push_back(0xD9);
    for (const Format format : {Format::Jpg, Format::Unknown}) {
        Picture p;
        EXPECT_FALSE(loadFromMemory(p, endless.data(), endless.size(), format));
        EXPECT_EQ(p.lastError(), "JPEG: too many progressive scans");
    }
}

namespace {

// A gray progressive JPEG made only of DC scans: the first carries
// firstScanBytes of zero bits (one bit is the least a block can take), each
// later one a single byte. Its Huffman table codes difference 0 in one bit.
std::vector<std::uint8_t> dcOnlyProgressive(std::uint16_t side, std::size_t firstScanBytes, int scans) {
    std::vector<std::uint8_t> f = {0xFF, 0xD8};
    auto segment = [&f](std::uint8_t marker, std::vector<std::uint8_t> body) {
        const std::size_t length = body.size() + 2;
        f.insert(f.end(), {0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)});
        f.insert(f.end(), body.begin(), body.end());
    };
    std::vector<std::uint8_t> quant(65, 1);
    quant[0] = 0;
    segment(0xDB, quant);
    segment(0xC2, {8, std::uint8_t(side >> 8), std::uint8_t(side), std::uint8_t(side >> 8), std::uint8_t(side), 1, 1,
                   0x11, 0});
    std::vector<std::uint8_t> table(18, 0);
    table[1] = 1;  // one code of one bit, for difference category 0
    segment(0xC4, table);
    for (int i = 0; i < scans; ++i) {
        segment(0xDA, {1, 1, 0x00, 0, 0, 0});
        f.insert(f.end(), i == 0 ? firstScanBytes : 1, 0);
    }
    f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

struct DataBoundCase {
    const char* name;
    std::uint16_t side;
    std::size_t firstScanBytes;
    int scans;
    std::string error;  // empty: decodes
};
void PrintTo(const DataBoundCase& c, std::ostream* os) { *os << c.name; }

class JpegDataBound : public ::testing::TestWithParam<DataBoundCase> {};

}  // namespace

// The DC scans of a progressive file spend at least a bit on each block, so
// the file's size bounds the picture it can fill and the scans it can repeat.
TEST_P(JpegDataBound, ProgressiveWorkIsBoundedByTheData) {
    const DataBoundCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = dcOnlyProgressive(c.side, c.firstScanBytes, c.scans);
    Picture p;
    const bool ok = loadFromMemory(p, bytes.data(), bytes.size());
    if (c.error.empty()) {
        EXPECT_TRUE(ok) << p.lastError();
        EXPECT_EQ(p.width(), c.side);
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(p.lastError(), c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JpegDataBound,
    ::testing::Values(
        // 16000 × 16000 is 4 million blocks: half a megabyte at the least, not 22 KB.
        DataBoundCase{"huge_picture_from_2000_tiny_scans", 16000, 1, 2000,
                      "JPEG: too little data for the picture size"},
        // 1024 × 1024 is 16384 blocks, 2048 bytes at one bit each: exactly enough.
        DataBoundCase{"one_bit_a_block_is_enough", 1024, 2048, 1, ""},
        DataBoundCase{"dc_scans_repeated_without_data", 1024, 2048, 100, "JPEG: too many progressive scans"}),
    [](const ::testing::TestParamInfo<DataBoundCase>& info) { return std::string(info.param.name); });
