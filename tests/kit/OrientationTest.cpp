// Pictures with an EXIF orientation come in as viewers show them: each of
// the eight JPEG orientations, and PNG's and WebP's EXIF chunks, against
// Pillow's exif_transpose (tests/data/orientation/make.py). The EXIF reader
// takes either byte order and gives up on damaged blocks without reading
// past them.
#include "CodecTestUtils.h"
#include "engine/kit/Io.h"

#include "engine/kit/Orientation.h"
#include "engine/kit/codecs/Exif.h"

#include <algorithm>

using qelvar::kit::Format;
using qelvar::kit::Picture;
using namespace qelvar::test;

namespace {

class OrientedFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(OrientedFixture, LoadsUprightAsExifTransposeShowsIt) {
    Picture p;
    EXPECT_TRUE(decodesLikeReference(std::string("orientation/") + GetParam(), Format::Unknown, 1, p));
}

INSTANTIATE_TEST_SUITE_P(Orientation, OrientedFixture,
                         ::testing::Values("jpeg-1.jpg", "jpeg-2.jpg", "jpeg-3.jpg", "jpeg-4.jpg", "jpeg-5.jpg",
                                           "jpeg-6.jpg", "jpeg-7.jpg", "jpeg-8.jpg", "png-8.png", "webp-5.webp"));

TEST(Orientation, PiecesCarryNoOrientation) {
    Picture p;
    ASSERT_TRUE(load(p, fixturePath("orientation/jpeg-6.jpg"))) << p.lastError();
    ASSERT_EQ(p.width(), 14u);
    for (Format format : {Format::Jpg, Format::Png, Format::Webp}) {
        std::vector<std::uint8_t> bytes;
        qelvar::kit::Error error;
        ASSERT_TRUE(encode(p, bytes, format, error)) << error.detail;
        const char exif[] = "Exif";
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), exif, exif + 4), bytes.end()) << int(format);
        Picture back;
        ASSERT_TRUE(loadFromMemory(back, bytes.data(), bytes.size(), format));
        EXPECT_EQ(back.width(), 14u);
    }
}

// Each orientation against its definition, pixel by pixel, at every depth and
// with alpha, on a picture larger than one 64 × 64 tile of the copy and not a
// whole number of them, so that every tile edge is crossed.
TEST(Orientation, EveryDepthTurnsAsTheDefinitionSays) {
    const std::uint32_t w = 150, h = 97;
    for (const int bpp : {1, 4, 8, 24}) {
        for (const bool alpha : {false, true}) {
            Picture source;
            ASSERT_TRUE(source.create(w, h, bpp, alpha));
            std::uint32_t state = 12345;
            auto next = [&] { return std::uint8_t((state = state * 1103515245u + 12345u) >> 24); };
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::size_t i = 0; i < source.stride(); ++i) source.row(y)[i] = next();
                if (alpha)
                    for (std::uint32_t x = 0; x < w; ++x) source.alphaRow(y)[x] = next();
            }
            source.setResolution(72, 300);
            for (int orientation = 1; orientation <= 8; ++orientation) {
                SCOPED_TRACE(testing::Message() << bpp << " bits, alpha " << alpha << ", orientation " << orientation);
                Picture turned = source;
                qelvar::kit::Error error;
                ASSERT_TRUE(qelvar::kit::applyOrientation(turned, orientation, error));
                const bool swaps = orientation >= 5;
                ASSERT_EQ(turned.width(), swaps ? h : w);
                ASSERT_EQ(turned.height(), swaps ? w : h);
                EXPECT_EQ(turned.xDpi(), swaps ? 300u : 72u);
                EXPECT_EQ(turned.hasAlpha(), alpha);
                std::size_t wrong = 0;
                for (std::uint32_t y = 0; y < turned.height(); ++y) {
                    for (std::uint32_t x = 0; x < turned.width(); ++x) {
                        std::uint32_t sx = x, sy = y;
                        switch (orientation) {
                        case 2: sx = w - 1 - x; break;
                        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
                        case 4: sy = h - 1 - y; break;
                        case 5: sx = y, sy = x; break;
                        case 6: sx = y, sy = h - 1 - x; break;
                        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
                        case 8: sx = w - 1 - y, sy = x; break;
                        }
                        wrong += !(turned.pixel(x, y) == source.pixel(sx, sy));
                    }
                }
                EXPECT_EQ(wrong, 0u);
            }
        }
    }
}

// A one-entry IFD holding the orientation, in either byte order.
std::vector<std::uint8_t> exifBlock(bool little, unsigned type, unsigned count, unsigned value) {
    auto u16 = [&](unsigned v) {
        return little ? std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8)}
                      : std::vector<std::uint8_t>{std::uint8_t(v >> 8), std::uint8_t(v)};
    };
    std::vector<std::uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
    auto put = [&](std::vector<std::uint8_t> v) { b.insert(b.end(), v.begin(), v.end()); };
    put(little ? std::vector<std::uint8_t>{'I', 'I', 42, 0} : std::vector<std::uint8_t>{'M', 'M', 0, 42});
    put(little ? std::vector<std::uint8_t>{8, 0, 0, 0} : std::vector<std::uint8_t>{0, 0, 0, 8});
    put(u16(1));
    put(u16(0x0112));
    put(u16(type));
    put(little ? std::vector<std::uint8_t>{std::uint8_t(count), 0, 0, 0}
               : std::vector<std::uint8_t>{0, 0, 0, std::uint8_t(count)});
    put(u16(value));
    put(u16(0));
    put({0, 0, 0, 0});
    return b;
}

TEST(Orientation, ExifReaderTakesBothByteOrdersAndRefusesDamage) {
    using qelvar::kit::exifOrientation;
    const struct {
        const char* what;
        std::vector<std::uint8_t> block;
        int expected;
    } cases[] = {
        {"little-endian", exifBlock(true, 3, 1, 6), 6},
        {"big-endian", exifBlock(false, 3, 1, 8), 8},
        {"value past 8", exifBlock(true, 3, 1, 9), 1},
        {"value 0", exifBlock(false, 3, 1, 0), 1},
        {"not a SHORT", exifBlock(true, 4, 1, 6), 1},
        {"more than one value", exifBlock(true, 3, 2, 6), 1},
        {"no byte-order mark", {'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 42, 0, 8, 0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exifOrientation(c.block.data(), c.block.size()), c.expected) << c.what;
        // Without the APP1 mark, as PNG and WebP hold it.
        EXPECT_EQ(exifOrientation(c.block.data() + 6, c.block.size() - 6), c.expected) << c.what;
    }
    // Cut anywhere inside the entry, or with the IFD pointing past the end: no orientation.
    const std::vector<std::uint8_t> whole = exifBlock(true, 3, 1, 6);
    for (std::size_t size = 0; size < 6 + 8 + 2 + 12; ++size) EXPECT_EQ(exifOrientation(whole.data(), size), 1) << size;
    std::vector<std::uint8_t> farIfd = whole;
    farIfd[6 + 4] = 0xf0;
    EXPECT_EQ(exifOrientation(farIfd.data(), farIfd.size()), 1);
    EXPECT_EQ(exifOrientation(nullptr, 10), 1);
}

// The block pieces carry is rewritten from the source's, whose offsets may
// be anything: damaged at every place, cut at every length, or with a
// directory that leads back to itself, it stays small, holds no orientation
// and never reads past its source.
TEST(Orientation, BlockForPiecesSurvivesDamageAnywhere) {
    Picture photo;
    ASSERT_TRUE(load(photo, fixturePath("metadata/photo.jpg"))) << photo.lastError();
    ASSERT_NE(photo.exif(), nullptr);
    const std::vector<std::uint8_t>& source = *photo.exif();
    ASSERT_EQ(qelvar::kit::exifOrientation(source.data(), source.size()), 6);
    const auto check = [&](const std::vector<std::uint8_t>& block, const std::string& what) {
        for (bool keepGps : {false, true}) {
            const std::vector<std::uint8_t> out = qelvar::kit::exifForPieces(block.data(), block.size(), keepGps);
            EXPECT_LE(out.size(), 4 * block.size() + 1024) << what;
            EXPECT_EQ(qelvar::kit::exifOrientation(out.data(), out.size()), 1) << what;
        }
    };
    check(source, "as it is");
    EXPECT_LT(qelvar::kit::exifForPieces(source.data(), source.size(), false).size(),
              qelvar::kit::exifForPieces(source.data(), source.size(), true).size())
        << "the GPS directory goes only when kept";
    for (std::size_t at = 0; at + 4 <= source.size(); ++at) {
        std::vector<std::uint8_t> damaged = source;
        std::fill(damaged.begin() + std::ptrdiff_t(at), damaged.begin() + std::ptrdiff_t(at) + 4, 0xFF);
        check(damaged, "0xFFFFFFFF at " + std::to_string(at));
        damaged = source;
        damaged[at] = 0, damaged[at + 1] = 0, damaged[at + 2] = 0, damaged[at + 3] = 8;  // back to the first directory
        check(damaged, "8 at " + std::to_string(at));
    }
    for (std::size_t size = 0; size < source.size(); ++size)
        check(std::vector<std::uint8_t>(source.begin(), source.begin() + std::ptrdiff_t(size)),
              "cut at " + std::to_string(size));
}

}  // namespace

// Without --keep-gps, a position goes from the XMP whatever namespace holds
// it, as attribute or element; every other property and declaration stays.
TEST(Orientation, PiecesXmpLosesEveryPositionProperty) {
    const std::string xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
        "xmlns:drone-dji=\"http://www.dji.com/drone-dji/1.0/\" tiff:Make=\"DJI\" tiff:Orientation=\"6\" "
        "exif:GPSLatitude=\"48,51.5N\" drone-dji:GpsLatitude=\"48.85\" drone-dji:GpsLongtitude=\"2.35\" "
        "drone-dji:AbsoluteAltitude=\"+35.2\" drone-dji:FlightYawDegree=\"+12.3\">"
        "<dc:title>Seine</dc:title>"
        "<Iptc4xmpExt:LocationShown><rdf:Bag><rdf:li><Iptc4xmpExt:GPSLatitude>48.85</Iptc4xmpExt:GPSLatitude>"
        "<Iptc4xmpExt:City>Paris</Iptc4xmpExt:City><Iptc4xmpExt:GPSAltitude/></rdf:li></rdf:Bag>"
        "</Iptc4xmpExt:LocationShown>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>";
    const std::string stripped = qelvar::kit::xmpForPieces(xmp, false);
    for (const char* gone : {"Orientation", "GPSLatitude", "GpsLatitude", "GpsLongtitude", "AbsoluteAltitude",
                             "GPSAltitude", "48.85", "2.35"})
        EXPECT_EQ(stripped.find(gone), std::string::npos) << gone << " in " << stripped;
    for (const char* kept : {"xmlns:drone-dji=", "tiff:Make=\"DJI\"", "FlightYawDegree", "<dc:title>Seine</dc:title>",
                             "<Iptc4xmpExt:City>Paris</Iptc4xmpExt:City>", "</rdf:Description></rdf:RDF></x:xmpmeta>"})
        EXPECT_NE(stripped.find(kept), std::string::npos) << kept << " not in " << stripped;
    const std::string kept = qelvar::kit::xmpForPieces(xmp, true);
    EXPECT_NE(kept.find("drone-dji:GpsLatitude=\"48.85\""), std::string::npos);
    EXPECT_EQ(kept.find("Orientation"), std::string::npos);
}

namespace {

// A little-endian EXIF block: IFD0 with Make, the Exif directory and a
// DateTime whose value is stored out of line as the block's last bytes (no
// thumbnail follows); the Exif directory points to an interoperability
// directory holding InteropIndex "R98".
std::vector<std::uint8_t> exifWithDateLastAndInterop() {
    std::vector<std::uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put16 = [&b](unsigned v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    const auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
        put16(tag);
        put16(type);
        put32(count);
        put32(value);
    };
    const std::uint32_t exifAt = 8 + 2 + 3 * 12 + 4, interopAt = exifAt + 2 + 2 * 12 + 4,
                        dateAt = interopAt + 2 + 12 + 4;
    put16(3);  // IFD0
    entry(0x010F, 2, 4, 'C' | 'a' << 8 | 'm' << 16);
    entry(0x0132, 2, 20, dateAt);
    entry(0x8769, 4, 1, exifAt);
    put32(0);
    put16(2);  // the Exif directory
    entry(0x9000, 7, 4, '0' | '2' << 8 | '3' << 16 | std::uint32_t('1') << 24);
    entry(0xA005, 4, 1, interopAt);
    put32(0);
    put16(1);  // the interoperability directory
    entry(0x0001, 2, 4, 'R' | '9' << 8 | '8' << 16);
    put32(0);
    const std::string date = "2024:05:06 07:08:09";
    b.insert(b.end(), date.begin(), date.end());
    b.push_back(0);
    return b;
}

}  // namespace

// Fields kept at the edges of the block: a value that ends exactly at the
// block's end, and a directory two levels down.
TEST(Orientation, PiecesKeepFieldsAtTheEdgesOfTheBlock) {
    const std::vector<std::uint8_t> block = exifWithDateLastAndInterop();
    const std::vector<std::uint8_t> out = qelvar::kit::exifForPieces(block.data(), block.size(), false);
    const std::string text(out.begin(), out.end());
    EXPECT_NE(text.find(std::string("2024:05:06 07:08:09\0", 20)), std::string::npos) << "DateTime, stored last";
    EXPECT_NE(text.find(std::string("R98\0", 4)), std::string::npos) << "the interoperability directory";
    EXPECT_NE(text.find("0231"), std::string::npos) << "the Exif directory";
}
