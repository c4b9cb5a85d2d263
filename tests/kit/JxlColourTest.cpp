// JPEG XL pictures stored in another colour space than sRGB reach the pieces
// looking as they should: linear light put on the sRGB curve, a wide gamut
// with the profile that describes it, an embedded profile byte for byte. The
// fixtures (tests/data/jxl/make-colour.sh) all show one sRGB picture.
#include "CodecTestUtils.h"

#include <array>

using qelvar::kit::Format;
using qelvar::kit::Picture;
using namespace qelvar::test;

namespace {

const std::vector<std::uint8_t>& source() {
    static const std::vector<std::uint8_t> bytes = readBytes(fixturePath("jxl/source.rgba"));
    return bytes;
}

// The mean of each colour channel, the figure a user sees first ("far too dark").
std::array<double, 3> channelMeans(const Picture& p) {
    std::array<double, 3> sum{};
    for (std::uint32_t y = 0; y < p.height(); ++y)
        for (std::uint32_t x = 0; x < p.width(); ++x) {
            const qelvar::kit::Rgba c = p.pixel(x, y);
            sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
        }
    for (double& s : sum) s /= double(p.width()) * p.height();
    return sum;
}

std::array<double, 3> sourceMeans() {
    std::array<double, 3> sum{};
    for (std::size_t i = 0; i < source().size(); i += 4)
        for (int c = 0; c < 3; ++c) sum[c] += source()[i + c];
    for (double& s : sum) s /= double(source().size() / 4);
    return sum;
}

struct ColourFixture {
    const char* file;
    int tolerance;    // largest difference of a pixel from the source
    bool hasProfile;  // the samples need a profile to be seen right
};
void PrintTo(const ColourFixture& f, std::ostream* os) { *os << f.file; }

class JxlColour : public ::testing::TestWithParam<ColourFixture> {};

TEST_P(JxlColour, LooksLikeTheSource) {
    const ColourFixture& f = GetParam();
    Picture p;
    ASSERT_TRUE(load(p, fixturePath(f.file), Format::Jxl)) << p.lastError();
    EXPECT_TRUE(matchesRgba(p, source(), f.tolerance));
    const auto expected = sourceMeans(), got = channelMeans(p);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expected[c], 1.0) << "channel " << c;
    EXPECT_EQ(p.iccProfile() != nullptr, f.hasProfile);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JxlColour,
                         ::testing::Values(ColourFixture{"jxl/linear-lossy.jxl", 4, false},
                                           ColourFixture{"jxl/linear-lossless.jxl", 1, false},
                                           ColourFixture{"jxl/p3-lossy.jxl", 4, true},
                                           ColourFixture{"jxl/icc-lossless.jxl", 0, true}),
                         [](const auto& info) { return testName(info.param.file); });

TEST(JxlColourProfile, EmbeddedProfileIsKeptByteForByte) {
    Picture p;
    ASSERT_TRUE(load(p, fixturePath("jxl/icc-lossless.jxl"))) << p.lastError();
    ASSERT_NE(p.iccProfile(), nullptr);
    EXPECT_TRUE(*p.iccProfile() == readBytes(fixturePath("jxl/icc-lossless.icc")));
}

TEST(JxlColourProfile, WideGamutGetsAProfileOfItsPrimaries) {
    // Display P3's red lies outside sRGB's: its colourant has less green (Y)
    // for its X than sRGB's (0.4361, 0.2225 under D50).
    Picture p;
    ASSERT_TRUE(load(p, fixturePath("jxl/p3-lossy.jxl"))) << p.lastError();
    ASSERT_NE(p.iccProfile(), nullptr);
    const std::vector<std::uint8_t>& icc = *p.iccProfile();
    const auto be32 = [&](std::size_t at) {
        return std::int32_t(std::uint32_t(icc[at]) << 24 | std::uint32_t(icc[at + 1]) << 16 |
                            std::uint32_t(icc[at + 2]) << 8 | icc[at + 3]);
    };
    ASSERT_GE(icc.size(), 132u);
    const std::uint32_t tags = std::uint32_t(be32(128));
    bool found = false;
    for (std::uint32_t i = 0; i < tags && 144 + 12 * std::size_t(i) <= icc.size(); ++i) {
        const std::size_t entry = 132 + 12 * std::size_t(i);
        if (std::string(icc.begin() + std::ptrdiff_t(entry), icc.begin() + std::ptrdiff_t(entry) + 4) != "rXYZ")
            continue;
        const std::size_t at = std::size_t(be32(entry + 4));
        ASSERT_LE(at + 20, icc.size());
        const double x = be32(at + 8) / 65536.0, y = be32(at + 12) / 65536.0;
        EXPECT_NEAR(x, 0.515, 0.01);
        EXPECT_NEAR(y, 0.241, 0.01);
        found = true;
    }
    EXPECT_TRUE(found) << "no red colourant in the profile";
}

}  // namespace
