// Memory refused at every seam of the kit ends in a clean "out of memory"
// failure: never an exception past the kit, never an abort, never a picture
// half made. The refusals are injected (see RefuseAllocations.h), so each
// case reaches the same allocation on every run.
#include "CodecTestUtils.h"
#include "engine/kit/Io.h"
#include "RefuseAllocations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace qelvar::test {
namespace {

using kit::ErrorCode;
using kit::Format;
using kit::Picture;

// Encodes a smooth w x h picture in the given format; a failed encode is recorded by the
// expectation and its bytes come back as they stand.
std::vector<std::uint8_t> written(Format format, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> bytes;
    kit::Error error;
    EXPECT_TRUE(encode(makeSmooth(w, h), bytes, format, error)) << error.detail;
    return bytes;
}

struct RefusalCase {
    const char* name;
    // Runs the operation under the refusal; answers its result and error.
    std::function<bool(kit::Error&)> run;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Loads with memory as it is at the time of the call; a failure must leave the picture invalid,
// never half made, and its error is copied out for the test to check.
bool decode(const std::vector<std::uint8_t>& bytes, Format format, kit::Error& error) {
    Picture p;
    const bool ok = loadFromMemory(p, bytes.data(), bytes.size(), format);
    error = p.error();
    EXPECT_TRUE(ok || !p.isValid());
    return ok;
}

bool encode(Format format, kit::Error& error) {
    std::vector<std::uint8_t> out;
    const Picture p = makeSmooth(300, 200);
    // The 300 x 200 source is made before the guard exists, so only the encoder's own allocations
    // over 1024 bytes meet the refusal.
    RefuseAllocationsAbove refuse(1024);
    return encode(p, out, format, error);
}

// Each fixture is encoded once, on first call, into a function-local static and shared by every
// case after it.
const std::vector<std::uint8_t>& bmp() {
    static const auto bytes = written(Format::Bmp, 300, 200);
    return bytes;
}
const std::vector<std::uint8_t>& jpg() {
    static const auto bytes = written(Format::Jpg, 300, 200);
    return bytes;
}
const std::vector<std::uint8_t>& gif() {
    static const auto bytes = written(Format::Gif, 300, 200);
    return bytes;
}

std::vector<RefusalCase> cases() {
    bmp(), jpg(), gif();  // written before anything is refused
    return {
        {"file read whole",
         [](kit::Error& error) {
             // The file is written and the picture declared before the guard, so the refusal at
             // 4096 bytes falls on the read itself; a 300 x 200 BMP holds 300 * 3 * 200 = 180000
             // bytes of pixels alone.
             const std::string path = test::tempPath("refusal.bmp");
             std::FILE* f = std::fopen(path.c_str(), "wb");
             std::fwrite(bmp().data(), 1, bmp().size(), f);
             std::fclose(f);
             Picture p;
             RefuseAllocationsAbove refuse(4096);
             const bool ok = load(p, path);
             error = p.error();
             std::remove(path.c_str());
             return ok;
         }},
        {"bmp pixels",
         [](kit::Error& error) {
             // 64 << 10 is 65536 bytes, well under the 180000 the decoded pixels need.
             RefuseAllocationsAbove refuse(64 << 10);
             return decode(bmp(), Format::Bmp, error);
         }},
        {"jpeg pixels, found by detection",
         [](kit::Error& error) {
             RefuseAllocationsAbove refuse(64 << 10);
             // Format::Unknown makes detection pick the decoder, so the refusal is met on that
             // path.
             return decode(jpg(), Format::Unknown, error);
         }},
        {"gif decoder's own buffers",
         [](kit::Error& error) {
             // At 1024 bytes the refusal reaches the GIF decoder's working buffers as well as the
             // pixels.
             RefuseAllocationsAbove refuse(1024);
             return decode(gif(), Format::Gif, error);
         }},
        {"jpeg output inside libjpeg", [](kit::Error& error) { return encode(Format::Jpg, error); }},
        {"png output", [](kit::Error& error) { return encode(Format::Png, error); }},
        {"jpeg 2000 output inside openjpeg", [](kit::Error& error) { return encode(Format::Jp2, error); }},
        {"gif output", [](kit::Error& error) { return encode(Format::Gif, error); }},
        {"palette picture widened for its encoder",
         [](kit::Error& error) {
             Picture palette;
             EXPECT_TRUE(palette.create(300, 200, 8));
             std::vector<std::uint8_t> out;
             // 16 << 10 is 16384 bytes: the 8-bit picture already holds its 60000 bytes, but a
             // 24-bit copy would need 180000.
             RefuseAllocationsAbove refuse(16 << 10);
             return encode(palette, out, Format::Png, error);
         }},
        {"palette picture shrunk",
         [](kit::Error& error) {
             Picture palette;
             EXPECT_TRUE(palette.create(300, 200, 8));
             RefuseAllocationsAbove refuse(16 << 10);
             // Shrinks to a tenth of each side under the same 16384-byte limit.
             const bool ok = palette.qiShrink(30, 20);
             error = palette.error();
             return ok;
         }},
    };
}

class AllocationRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(AllocationRefused, FailsAsOutOfMemory) {
    kit::Error error;
    // Every case must fail, and fail as OutOfMemory, not with some other error.
    EXPECT_FALSE(GetParam().run(error));
    EXPECT_EQ(error.code, ErrorCode::OutOfMemory) << error.detail;
    // Nothing is left broken: decoding works again once memory is there.
    Picture p;
    // No format is named, so detection runs too, with the guard gone once the case returned.
    EXPECT_TRUE(loadFromMemory(p, jpg().data(), jpg().size())) << p.lastError();
}

// Each case is named after its name field, which PrintTo also prints.
INSTANTIATE_TEST_SUITE_P(Seams, AllocationRefused, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return testName(info.param.name); });

}  // namespace
}  // namespace qelvar::test
