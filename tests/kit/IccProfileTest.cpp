// Colour profiles: read from JPEG, PNG and WebP sources byte for byte, kept
// only when they describe RGB data (pieces are always RGB), and written into
// every piece format that holds one, back through our own readers. The CLI
// tests read pieces' profiles with independent readers.
#include "CodecTestUtils.h"
#include "engine/kit/Io.h"

using qelvar::kit::Format;
using qelvar::kit::Picture;
using namespace qelvar::test;

namespace {

const std::vector<std::uint8_t>& profile() {
    static const std::vector<std::uint8_t> bytes = readBytes(fixturePath("icc/profile.icc"));
    return bytes;
}

TEST(IccProfile, ReadFromEverySourceThatCarriesOne) {
    ASSERT_GT(profile().size(), 128u);
    for (const char* file : {"icc/with-profile.jpg", "icc/with-profile.png", "icc/with-profile.webp"}) {
        Picture p;
        ASSERT_TRUE(load(p, fixturePath(file))) << file << ": " << p.lastError();
        ASSERT_NE(p.iccProfile(), nullptr) << file;
        EXPECT_TRUE(*p.iccProfile() == profile()) << file;
        // A later load without a profile does not keep the last one's.
        ASSERT_TRUE(load(p, fixturePath("jpeg/gray.jpg")));
        EXPECT_EQ(p.iccProfile(), nullptr);
    }
}

TEST(IccProfile, WrittenIntoJpegPngWebpAndJp2PiecesAndNotIntoJpc) {
    Picture source;
    ASSERT_TRUE(load(source, fixturePath("icc/with-profile.jpg")));
    for (Format format : {Format::Jpg, Format::Png, Format::Webp, Format::Jp2, Format::Jpc}) {
        std::vector<std::uint8_t> bytes;
        qelvar::kit::Error error;
        ASSERT_TRUE(qelvar::kit::encodeView(source.view({2, 3, 17, 9}), format, bytes, error)) << error.detail;
        Picture back;
        ASSERT_TRUE(loadFromMemory(back, bytes.data(), bytes.size(), format)) << back.lastError();
        EXPECT_EQ(back.width(), 15u);
        if (format == Format::Jpc) {
            EXPECT_EQ(back.iccProfile(), nullptr);
        } else {
            ASSERT_NE(back.iccProfile(), nullptr) << int(format);
            EXPECT_TRUE(*back.iccProfile() == profile()) << int(format);
        }
    }
}

TEST(IccProfile, OnlyWholeRgbProfilesAreKept) {
    auto variant = [](std::size_t at, const char* bytes, std::size_t count) {
        std::vector<std::uint8_t> v = profile();
        std::copy(bytes, bytes + count, v.begin() + std::ptrdiff_t(at));
        return v;
    };
    std::vector<std::uint8_t> cut = profile();
    cut.pop_back();
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool kept;
    } cases[] = {
        {"RGB", profile(), true},
        {"gray", variant(16, "GRAY", 4), false},
        {"CMYK", variant(16, "CMYK", 4), false},
        {"no acsp mark", variant(36, "xxxx", 4), false},
        {"shorter than it says", cut, false},
        {"header only", std::vector<std::uint8_t>(profile().begin(), profile().begin() + 128), false},
    };
    for (const auto& c : cases) {
        Picture p;
        ASSERT_TRUE(p.create(2, 2, 24));
        p.setIccProfile(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(p.iccProfile() != nullptr, c.kept) << c.what;
    }
}

}  // namespace
