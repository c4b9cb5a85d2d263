// Formats the kit recognises but does not read: a plain answer, whether the
// format is named or found, and the ordinary refusal for anything else.
#include "TestUtils.h"
#include "engine/kit/Io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qelvar::test {
namespace {

using kit::Format;
using kit::Picture;

std::vector<std::uint8_t> bytesOf(std::initializer_list<int> prefix, std::size_t size = 64) {
    std::vector<std::uint8_t> b(size, 0);
    std::size_t i = 0;
    for (int v : prefix) b[i++] = std::uint8_t(v);
    return b;
}

std::string refusal(const std::vector<std::uint8_t>& bytes, Format format) {
    Picture p;
    EXPECT_FALSE(loadFromMemory(p, bytes.data(), bytes.size(), format));
    return p.lastError();
}

TEST(Unsupported, MetafilesAreRecognisedAndRefused) {
    const auto placeable = bytesOf({0xD7, 0xCD, 0xC6, 0x9A});
    const auto plainWmf = bytesOf({0x01, 0x00, 0x09, 0x00, 0x00, 0x03});
    const auto emf = [] {
        auto b = bytesOf({0x01, 0x00, 0x00, 0x00, 0x6C, 0x00, 0x00, 0x00}, 108);
        b[40] = ' ', b[41] = 'E', b[42] = 'M', b[43] = 'F';
        return b;
    }();
    for (const auto* bytes : {&placeable, &plainWmf, &emf}) {
        EXPECT_EQ(refusal(*bytes, Format::Wmf), "WMF/EMF pictures are not supported");
        // Recognised, so no other decoder gets to call it a stranger.
        EXPECT_EQ(refusal(*bytes, Format::Unknown), "WMF/EMF pictures are not supported");
    }
    EXPECT_EQ(refusal(bytesOf({'B', 'M'}), Format::Wmf), "Not a WMF/EMF file");
    EXPECT_EQ(refusal(bytesOf({0x01, 0x00, 0x00, 0x00}), Format::Wmf), "Not a WMF/EMF file")
        << "EMF record without its signature";
}

TEST(Unsupported, SkaIsRefusedByName) {
    EXPECT_EQ(refusal(bytesOf({10, 0, 10, 0, 3}), Format::Ska), "SKA pictures are not supported");
}

}  // namespace
}  // namespace qelvar::test
