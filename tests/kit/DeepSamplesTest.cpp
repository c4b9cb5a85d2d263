// Samples of more than 8 bits come out rounded to the nearest 8-bit step,
// (v * 255 + max / 2) / max, in every decoder that meets them. The fixtures
// (tests/data/deep, made by make.sh there) hold samples where dropping the
// low bits gives another byte: a decoder that truncates fails here.
#include "CodecTestUtils.h"

#include <array>

using qelvar::kit::Format;
using qelvar::kit::Picture;
using namespace qelvar::test;

namespace {

using Samples = std::array<std::uint32_t, 8>;
const Samples kSamples10 = {0, 3, 7, 684, 700, 1004, 1020, 1023};
const Samples kSamples12 = {0, 9, 13, 2192, 2256, 4082, 4086, 4095};
const Samples kSamples16 = {0, 129, 133, 33024, 33537, 65402, 65406, 65535};

struct DeepFixture {
    const char* file;
    Format format;
    unsigned bits;
    const Samples* samples;  // every row holds these, R = G = B
};
void PrintTo(const DeepFixture& f, std::ostream* os) { *os << f.file; }

class DeepSamples : public ::testing::TestWithParam<DeepFixture> {};

TEST_P(DeepSamples, AreRoundedToTheNearestByte) {
    const DeepFixture& f = GetParam();
    const std::uint32_t max = (1u << f.bits) - 1;
    Picture p;
    ASSERT_TRUE(load(p, fixturePath(f.file), f.format)) << p.lastError();
    ASSERT_EQ(p.width(), 8u);
    ASSERT_EQ(p.height(), 8u);
    bool truncationDiffers = false;
    for (std::uint32_t y = 0; y < p.height(); ++y)
        for (std::uint32_t x = 0; x < p.width(); ++x) {
            const std::uint32_t v = (*f.samples)[x];
            const auto rounded = std::uint8_t((std::uint64_t(v) * 255 + max / 2) / max);
            truncationDiffers = truncationDiffers || rounded != (v >> (f.bits - 8));
            const qelvar::kit::Rgba c = p.pixel(x, y);
            ASSERT_EQ(c, (qelvar::kit::Rgba{rounded, rounded, rounded, 255}))
                << "sample " << v << " of " << f.bits << " bits at (" << x << "," << y << ") gave " << int(c.r) << ","
                << int(c.g) << "," << int(c.b) << "," << int(c.a);
        }
    EXPECT_TRUE(truncationDiffers) << "the fixture cannot tell rounding from truncation";
}

INSTANTIATE_TEST_SUITE_P(Decoders, DeepSamples,
                         ::testing::Values(DeepFixture{"deep/gray16.png", Format::Png, 16, &kSamples16},
                                           DeepFixture{"deep/gray16.tif", Format::Tif, 16, &kSamples16},
                                           DeepFixture{"deep/gray16.jp2", Format::Jp2, 16, &kSamples16},
                                           DeepFixture{"deep/gray10.pgm", Format::Pnm, 10, &kSamples10},
                                           DeepFixture{"deep/gray12.pgx", Format::Pgx, 12, &kSamples12},
                                           DeepFixture{"deep/rgb10.avif", Format::Avif, 10, &kSamples10},
                                           DeepFixture{"deep/rgb12.avif", Format::Avif, 12, &kSamples12},
                                           DeepFixture{"deep/rgb10.heic", Format::Heif, 10, &kSamples10}),
                         [](const auto& info) { return testName(info.param.file); });

}  // namespace
