// Helpers shared by the codec tests: fixture files with their independent
// reference decodes, and the checks every encoder must pass.
#pragma once

#include "TestUtils.h"
#include "engine/kit/Io.h"

#include "engine/kit/codecs/Codec.h"

#include <filesystem>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qelvar::test {

// A case's description as a test name: gtest takes only letters, digits and '_'.
inline std::string testName(std::string name) {
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

// tests/data/<name>
inline std::string fixturePath(const std::string& name) {
    return (std::filesystem::path(QELVAR_TEST_DATA_DIR) / name).string();
}

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compares a decoded picture with a reference decode made by an independent
// tool: width × height pixels of 8-bit R, G, B, A. Alpha must match within the
// tolerance everywhere, colour wherever the reference pixel is not fully
// transparent (a see-through pixel's colour is nobody's business).
inline ::testing::AssertionResult matchesRgba(const kit::Picture& p, const std::vector<std::uint8_t>& reference,
                                              int tolerance) {
    if (reference.size() != std::size_t(p.width()) * p.height() * 4)
        return ::testing::AssertionFailure()
               << "reference holds " << reference.size() << " bytes, picture is " << p.width() << "x" << p.height();
    for (std::uint32_t y = 0; y < p.height(); ++y)
        for (std::uint32_t x = 0; x < p.width(); ++x) {
            const std::uint8_t* r = &reference[(std::size_t(y) * p.width() + x) * 4];
            const kit::Rgba c = p.pixel(x, y);
            int d = std::abs(c.a - r[3]);
            if (r[3] != 0) d = std::max({d, std::abs(c.r - r[0]), std::abs(c.g - r[1]), std::abs(c.b - r[2])});
            if (d > tolerance)
                return ::testing::AssertionFailure()
                       << "at (" << x << "," << y << ") expected " << int(r[0]) << "," << int(r[1]) << "," << int(r[2])
                       << "," << int(r[3]) << ", got " << int(c.r) << "," << int(c.g) << "," << int(c.b) << ","
                       << int(c.a);
        }
    return ::testing::AssertionSuccess();
}

// Decodes tests/data/<dir>/<file> with the named decoder and compares it with
// the <file minus extension>.rgba reference beside it.
inline ::testing::AssertionResult decodesLikeReference(const std::string& fixture, kit::Format format, int tolerance,
                                                       kit::Picture& p) {
    if (!load(p, fixturePath(fixture), format))
        return ::testing::AssertionFailure() << fixture << ": " << p.lastError();
    const std::string reference = fixture.substr(0, fixture.rfind('.')) + ".rgba";
    return matchesRgba(p, readBytes(fixturePath(reference)), tolerance);
}

// A smooth picture: neighbouring pixels differ by a step or two in each channel.
inline kit::Picture makeSmooth(std::uint32_t w, std::uint32_t h) {
    kit::Picture p;
    EXPECT_TRUE(p.create(w, h, 24)) << p.lastError();
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = p.row(y) + 3 * x;
            px[0] = std::uint8_t(x * 255 / (w - 1));
            px[1] = std::uint8_t(y * 255 / (h - 1));
            px[2] = std::uint8_t(255 - (x + y) * 255 / (w + h - 2));
        }
    return p;
}

// The cutting engine hands encoders a strip of a larger picture, whose rows
// are longer than the strip: the bytes must be those of the strip cut out.
inline void expectStripEncodesLikeCopy(kit::Format format) {
    const kit::Picture whole = makeGradient(53, 41, true);
    const kit::PictureView strip = whole.view({7, 5, 31, 40});
    ASSERT_GT(strip.stride, std::size_t(strip.width) * 3);
    kit::Picture copy = whole;
    ASSERT_TRUE(copy.crop(7, 5, 31, 40));
    std::vector<std::uint8_t> fromStrip, fromCopy;
    kit::Error error;
    ASSERT_TRUE(kit::encodeView(strip, format, fromStrip, error)) << error.detail;
    ASSERT_TRUE(kit::encodeView(copy.view(), format, fromCopy, error)) << error.detail;
    EXPECT_FALSE(fromStrip.empty());
    EXPECT_TRUE(fromStrip == fromCopy);
}

// The process's peak resident memory since the last resetResidentPeak(), in
// bytes; 0 where the system cannot tell. For checking that a hostile header
// is refused before a library allocates what it declares.
inline std::uint64_t residentPeakBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

inline bool resetResidentPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

}  // namespace qelvar::test
