// Large pixel buffers given back by one picture serve the next: a picture
// must never see what the one before left in its buffer.
#include "TestUtils.h"

#include "engine/kit/PixelMemory.h"

#include <algorithm>

using qelvar::kit::Picture;

TEST(PixelMemory, AKeptBufferComesBackCleared) {
    const std::uint32_t w = 2000, h = 1000;  // 6 MB: large enough to be kept
    for (const bool viaShrink : {false, true}) {
        SCOPED_TRACE(viaShrink ? "given back by a shrink" : "given back by destroy");
        Picture old;
        ASSERT_TRUE(old.create(w, h, 24, true));
        for (std::uint32_t y = 0; y < h; ++y) {
            std::fill_n(old.row(y), old.stride(), std::uint8_t(0xAB));
            std::fill_n(old.alphaRow(y), w, std::uint8_t(7));
        }
        if (viaShrink)
            ASSERT_TRUE(old.qiShrink(w / 2, h / 2));
        else
            old.destroy();

        Picture next;
        ASSERT_TRUE(next.create(w, h, 24, true));
        std::size_t dirty = 0;
        for (std::uint32_t y = 0; y < h; ++y) {
            dirty += std::size_t(
                std::count_if(next.row(y), next.row(y) + next.stride(), [](std::uint8_t v) { return v != 0; }));
            dirty += std::size_t(
                std::count_if(next.alphaRow(y), next.alphaRow(y) + w, [](std::uint8_t v) { return v != 255; }));
        }
        EXPECT_EQ(dirty, 0u);
        qelvar::kit::releaseKeptPixelBytes();
    }
}
