// An unnamed file goes to the first decoder that recognises it, and that
// decoder's answer is the picture's: a damaged picture keeps its own reason
// instead of the "unknown format" every decoder would give a stranger.
#include "CodecTestUtils.h"
#include "engine/kit/Io.h"

#include <gtest/gtest.h>

namespace qelvar::test {
namespace {

using kit::ErrorCode;
using kit::Format;
using kit::Picture;

struct DetectionCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ErrorCode code;
    std::string detail;  // empty: any text but the stranger's
};
void PrintTo(const DetectionCase& c, std::ostream* os) { *os << c.name; }

// The first `keep` bytes of a picture the kit wrote, or its first half.
std::vector<std::uint8_t> encodedStart(Format format, std::size_t keep = 0) {
    std::vector<std::uint8_t> bytes;
    kit::Error error;
    EXPECT_TRUE(encode(makeGradient(64, 48), bytes, format, error)) << error.detail;
    bytes.resize(keep ? std::min(bytes.size(), keep) : bytes.size() / 2);
    return bytes;
}

std::vector<DetectionCase> cases() {
    const std::string text = "Qelvar cuts pictures into strips.\nThis is a plain text file.\n";
    std::vector<std::uint8_t> metafile(64, 0);
    const std::uint8_t placeable[] = {0xD7, 0xCD, 0xC6, 0x9A};
    std::copy(std::begin(placeable), std::end(placeable), metafile.begin());
    return {
        {"text", {text.begin(), text.end()}, ErrorCode::NotThisFormat, "Decode: Unknown or wrong format"},
        {"png cut in half", encodedStart(Format::Png), ErrorCode::Truncated, "PNG: unexpected end of data"},
        {"bmp cut in half", encodedStart(Format::Bmp), ErrorCode::Truncated, "BMP: file is truncated"},
        {"gif cut before its first image", encodedStart(Format::Gif, 20), ErrorCode::Truncated,
         "GIF: unexpected end of data"},
        // Inside its headers a JPEG has no picture at all; the reason is libjpeg's.
        {"jpeg cut in its headers", encodedStart(Format::Jpg, 100), ErrorCode::Truncated, ""},
        {"metafile", metafile, ErrorCode::Unsupported, "WMF/EMF pictures are not supported"},
    };
}

class Detection : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(Detection, GivesTheRecognisingDecodersReason) {
    const DetectionCase& c = GetParam();
    Picture p;
    EXPECT_FALSE(loadFromMemory(p, c.bytes.data(), c.bytes.size()));
    EXPECT_FALSE(p.isValid());
    EXPECT_EQ(p.error().code, c.code) << p.lastError();
    if (c.detail.empty())
        EXPECT_NE(p.lastError(), "Decode: Unknown or wrong format");
    else
        EXPECT_EQ(p.lastError(), c.detail);
}

INSTANTIATE_TEST_SUITE_P(Files, Detection, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<DetectionCase>& info) { return testName(info.param.name); });

}  // namespace
}  // namespace qelvar::test
