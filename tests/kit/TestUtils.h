// Helpers shared by the kit tests: making pictures and comparing them with a
// message that says what differs.
#pragma once

#include "engine/kit/Picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace qelvar::test {

inline std::string corpusDir() { return QELVAR_CORPUS_DIR; }

// A file name in the test temporary folder of this process alone: ctest runs
// each test in a process of its own, several at once.
inline std::string tempPath(const std::string& name) {
    return ::testing::TempDir() + "qelvar-" + std::to_string(::getpid()) + "-" + name;
}

// A 24-bit picture whose every pixel has a distinct, predictable colour.
inline kit::Picture makeGradient(std::uint32_t w, std::uint32_t h, bool withAlpha = false) {
    kit::Picture p;
    EXPECT_TRUE(p.create(w, h, 24, withAlpha)) << p.lastError();
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* r = p.row(y);
        for (std::uint32_t x = 0; x < w; ++x) {
            r[3 * x] = std::uint8_t(x * 7 + y);
            r[3 * x + 1] = std::uint8_t(y * 5 + 3 * x);
            r[3 * x + 2] = std::uint8_t((x ^ y) * 3);
        }
        if (withAlpha)
            for (std::uint32_t x = 0; x < w; ++x) p.alphaRow(y)[x] = std::uint8_t(x * 11 + y * 13);
    }
    return p;
}

// Largest difference of any channel between two pictures of the same size.
inline ::testing::AssertionResult maxDifferenceAtMost(const kit::Picture& expected, const kit::Picture& actual,
                                                      int tolerance, bool compareAlpha = true) {
    if (expected.width() != actual.width() || expected.height() != actual.height())
        return ::testing::AssertionFailure() << "expected " << expected.width() << "x" << expected.height() << ", got "
                                             << actual.width() << "x" << actual.height();
    int worst = 0;
    std::uint32_t wx = 0, wy = 0;
    for (std::uint32_t y = 0; y < expected.height(); ++y)
        for (std::uint32_t x = 0; x < expected.width(); ++x) {
            const kit::Rgba a = expected.pixel(x, y), b = actual.pixel(x, y);
            int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            if (compareAlpha) d = std::max(d, std::abs(a.a - b.a));
            if (d > worst) {
                worst = d;
                wx = x;
                wy = y;
            }
        }
    if (worst > tolerance)
        return ::testing::AssertionFailure()
               << "largest difference " << worst << " at (" << wx << "," << wy << "), allowed " << tolerance;
    return ::testing::AssertionSuccess();
}

}  // namespace qelvar::test
