// Camera raw: a real DNG decodes at the size raw converters give it; data
// that is not raw, which reaches this reader last of all, is refused
// silently.
#include "CodecTestUtils.h"
#include "engine/kit/Io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

namespace qelvar::test {
namespace {

using kit::Format;
using kit::Picture;

std::string colourChart() { return corpusDir() + "/raw-tinydngloader/colorchart.dng"; }

TEST(Raw, DngDecodesDemosaicedAtFullSize) {
    if (!std::filesystem::exists(colourChart())) GTEST_SKIP() << "corpus not present";
    for (Format format : {Format::Raw, Format::Unknown}) {
        Picture p;
        ASSERT_TRUE(load(p, colourChart(), format)) << p.lastError();
        EXPECT_EQ(p.width(), 1734u);
        EXPECT_EQ(p.height(), 1156u);
        EXPECT_EQ(p.bpp(), 24);
        // A colour chart: many distinct colours, not a flat or gray field.
        std::set<std::uint32_t> colours;
        for (std::uint32_t y = 0; y < p.height(); y += 17)
            for (std::uint32_t x = 0; x < p.width(); x += 17) {
                const kit::Rgba c = p.pixel(x, y);
                colours.insert(std::uint32_t(c.r / 16) << 8 | std::uint32_t(c.g / 16) << 4 | std::uint32_t(c.b / 16));
            }
        EXPECT_GT(colours.size(), 50u);
    }
}

TEST(Raw, OtherDataIsRefusedWithoutAWord) {
    std::vector<std::vector<std::uint8_t>> samples;
    std::mt19937 random(3);
    for (std::size_t size : {1u, 16u, 512u, 100000u}) {
        std::vector<std::uint8_t> noise(size);
        for (auto& b : noise) b = std::uint8_t(random());
        samples.push_back(noise);
    }
    samples.push_back(readBytes(fixturePath("tiff/rgb8-strips.tif")));
    samples.push_back(readBytes(fixturePath("mng/colour.jng")));
    if (std::filesystem::exists(colourChart())) {
        // The DNG's header with a sliver of its sensor data.
        auto dng = readBytes(colourChart());
        dng.resize(100000);
        samples.push_back(dng);
    }
    ::testing::internal::CaptureStderr();
    for (const auto& bytes : samples) {
        Picture p;
        EXPECT_FALSE(loadFromMemory(p, bytes.data(), bytes.size(), Format::Raw)) << bytes.size() << " bytes";
        EXPECT_FALSE(p.lastError().empty());
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace qelvar::test
