// The box shrink against a plain sum-and-divide over every box, on sizes that
// reach each of its column-sum widths and both ways it divides.
#include "TestUtils.h"

#include <vector>

using qelvar::kit::Picture;

namespace {

enum class Fill { Noise, White };

Picture makePicture(std::uint32_t w, std::uint32_t h, bool withAlpha, Fill fill) {
    Picture p;
    EXPECT_TRUE(p.create(w, h, 24, withAlpha)) << p.lastError();
    std::uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return fill == Fill::White ? std::uint8_t(255) : std::uint8_t(state >> 24);
    };
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::size_t i = 0; i < p.stride(); ++i) p.row(y)[i] = next();
        if (withAlpha)
            for (std::uint32_t x = 0; x < w; ++x) p.alphaRow(y)[x] = next();
    }
    return p;
}

// Every channel of every box: sum, then divide rounding half up.
std::vector<std::uint8_t> bruteForce(const Picture& source, std::uint32_t nw, std::uint32_t nh) {
    const std::uint64_t w = source.width(), h = source.height();
    std::vector<std::uint8_t> out;
    for (std::uint64_t Y = 0; Y < nh; ++Y)
        for (std::uint64_t X = 0; X < nw; ++X) {
            const std::uint64_t x0 = X * w / nw, x1 = (X + 1) * w / nw, y0 = Y * h / nh, y1 = (Y + 1) * h / nh;
            std::uint64_t sum[4] = {}, n = 0;
            for (std::uint64_t y = y0; y < y1; ++y)
                for (std::uint64_t x = x0; x < x1; ++x, ++n) {
                    const qelvar::kit::Rgba c = source.pixel(std::uint32_t(x), std::uint32_t(y));
                    sum[0] += c.r;
                    sum[1] += c.g;
                    sum[2] += c.b;
                    sum[3] += c.a;
                }
            for (std::uint64_t s : sum) out.push_back(std::uint8_t((s + n / 2) / n));
        }
    return out;
}

}  // namespace

TEST(Shrink, EqualsPlainBoxAverageAtEverySumWidth) {
    struct Case {
        std::uint32_t w, h, nw, nh;
        bool alpha;
        Fill fill;
    };
    const Case cases[] = {
        {3000, 40, 1080, 14, true, Fill::Noise},  // the photo ratio: boxes of 2 and 3 columns
        {257, 516, 3, 2, false, Fill::White},     // all 255 in boxes 258 rows tall: past what 16 bits hold
        {50, 700, 7, 1, true, Fill::Noise},       // 700-row boxes need 32-bit column sums
        {33, 31, 32, 30, false, Fill::Noise},     // boxes of 1 and 2 in both directions
        {4100, 2100, 1, 1, false, Fill::White},   // a box of 8.6 million pixels is divided, not multiplied
        {1, 17000000, 1, 1, false, Fill::White},  // 17 million rows overflow 32-bit column sums
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.nw << "x" << c.nh);
        const Picture source = makePicture(c.w, c.h, c.alpha, c.fill);
        const std::vector<std::uint8_t> expected = bruteForce(source, c.nw, c.nh);
        Picture p = source;
        ASSERT_TRUE(p.qiShrink(c.nw, c.nh)) << p.lastError();
        ASSERT_EQ(p.width(), c.nw);
        ASSERT_EQ(p.height(), c.nh);
        std::size_t mismatches = 0;
        for (std::uint32_t Y = 0; Y < c.nh; ++Y)
            for (std::uint32_t X = 0; X < c.nw; ++X) {
                const qelvar::kit::Rgba got = p.pixel(X, Y);
                const std::uint8_t* want = &expected[(std::size_t(Y) * c.nw + X) * 4];
                if (got.r != want[0] || got.g != want[1] || got.b != want[2] || got.a != want[3]) ++mismatches;
            }
        EXPECT_EQ(mismatches, 0u);
    }
}
