#include "CodecTestUtils.h"
#include "RefuseAllocations.h"
#include "engine/kit/Io.h"

#include <zlib.h>

#include <functional>

using qelvar::kit::Format;
using qelvar::kit::Picture;
using namespace qelvar::test;

namespace {

std::vector<std::uint8_t> encodePngBytes(const Picture& p) {
    std::vector<std::uint8_t> out;
    qelvar::kit::Error error;
    EXPECT_TRUE(encode(p, out, Format::Png, error)) << error.detail;
    return out;
}

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The data of the first chunk of that type, or nothing.
std::vector<std::uint8_t> chunk(const std::vector<std::uint8_t>& png, const char* type) {
    for (std::size_t i = 8; i + 12 <= png.size();) {
        const std::uint32_t length = be32(png, i);
        if (i + 12 + length > png.size()) break;
        if (std::equal(type, type + 4, png.begin() + long(i) + 4))
            return {png.begin() + long(i) + 8, png.begin() + long(i) + 8 + length};
        i += 12 + length;
    }
    return {};
}

void putChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    for (int s = 24; s >= 0; s -= 8) png.push_back(std::uint8_t(data.size() >> s));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(0, png.data() + start, uInt(png.size() - start));
    for (int s = 24; s >= 0; s -= 8) png.push_back(std::uint8_t(crc >> s));
}

std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t>& data) {
    uLongf size = compressBound(uLong(data.size()));
    std::vector<std::uint8_t> packed(size);
    EXPECT_EQ(compress(packed.data(), &size, data.data(), uLong(data.size())), Z_OK);
    packed.resize(size);
    return packed;
}

// A PNG of the given header (width, height, depth, colour type) and filtered
// rows, with extra chunks before and after the pixel data.
struct PngParts {
    std::uint32_t width = 4, height = 2;
    std::uint8_t depth = 8, colourType = 2;
    std::vector<std::uint8_t> rows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                      0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<std::pair<const char*, std::vector<std::uint8_t>>> before, after;
    bool end = true;

    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::vector<std::uint8_t> ihdr(13, 0);
        for (int i = 0; i < 4; ++i) {
            ihdr[i] = std::uint8_t(width >> (24 - 8 * i));
            ihdr[4 + i] = std::uint8_t(height >> (24 - 8 * i));
        }
        ihdr[8] = depth;
        ihdr[9] = colourType;
        putChunk(png, "IHDR", ihdr);
        for (const auto& [type, data] : before) putChunk(png, type, data);
        putChunk(png, "IDAT", deflated(rows));
        for (const auto& [type, data] : after) putChunk(png, type, data);
        if (end) putChunk(png, "IEND", {});
        return png;
    }
};

}  // namespace

struct PngFixture {
    const char* file;
    int bpp;
    bool alpha;
    std::uint32_t dpi;
};
void PrintTo(const PngFixture& f, std::ostream* os) { *os << f.file; }
class PngVariant : public ::testing::TestWithParam<PngFixture> {};

TEST_P(PngVariant, DecodesLikeAnIndependentDecoder) {
    const PngFixture f = GetParam();
    Picture p;
    EXPECT_TRUE(decodesLikeReference(std::string("png/") + f.file, Format::Png, 0, p));
    EXPECT_EQ(p.bpp(), f.bpp);
    EXPECT_EQ(p.hasAlpha(), f.alpha);
    EXPECT_EQ(p.xDpi(), f.dpi);
    EXPECT_EQ(p.yDpi(), f.dpi);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PngVariant,
    ::testing::Values(PngFixture{"rgb16.png", 24, false, 72},      // high bytes kept, pHYs read
                      PngFixture{"palette_trns.png", 4, true, 0},  // tRNS into the alpha plane
                      PngFixture{"gray_alpha.png", 8, true, 0},
                      PngFixture{"gray4_trns.png", 8, true, 0},          // gray level 5 of 15 transparent
                      PngFixture{"interlaced_rgba.png", 24, true, 0},    // Adam7 passes placed by the kit
                      PngFixture{"interlaced_pal2.png", 8, false, 0}));  // Adam7 with 2-bit indices

TEST(Png, PaletteIsKeptAndItsAlphaGoesToTheAlphaPlane) {
    Picture p;
    ASSERT_TRUE(load(p, fixturePath("png/palette_trns.png"), Format::Png)) << p.lastError();
    ASSERT_EQ(p.palette().size(), 16u);
    EXPECT_EQ(p.palette()[1], (qelvar::kit::Rgba{255, 0, 0, 255})) << "palette alpha stays opaque";
    EXPECT_EQ(p.pixel(1, 0).a, 128);  // index 1
    EXPECT_EQ(p.pixel(2, 0).a, 0);    // index 2
    EXPECT_EQ(p.pixel(3, 0).a, 255);  // index 3 has no tRNS entry
}

TEST(Png, RoundTripIsExactWithAndWithoutAlpha) {
    for (const bool alpha : {false, true}) {
        const Picture source = makeGradient(37, 23, alpha);
        const std::vector<std::uint8_t> png = encodePngBytes(source);
        const std::vector<std::uint8_t> ihdr = chunk(png, "IHDR");
        ASSERT_EQ(ihdr.size(), 13u);
        EXPECT_EQ(be32(ihdr, 0), 37u);
        EXPECT_EQ(be32(ihdr, 4), 23u);
        EXPECT_EQ(ihdr[8], 8) << "bit depth";
        EXPECT_EQ(ihdr[9], alpha ? 6 : 2) << "RGBA or RGB";
        EXPECT_EQ(ihdr[12], 0) << "not interlaced";
        Picture back;
        ASSERT_TRUE(loadFromMemory(back, png.data(), png.size(), Format::Png)) << back.lastError();
        EXPECT_EQ(back.hasAlpha(), alpha);
        EXPECT_TRUE(maxDifferenceAtMost(source, back, 0));
    }
}

TEST(Png, ResolutionIsWrittenOnlyWhenKnown) {
    Picture p = makeGradient(8, 8);
    EXPECT_TRUE(chunk(encodePngBytes(p), "pHYs").empty());
    p.setResolution(300, 200);
    const std::vector<std::uint8_t> png = encodePngBytes(p);
    const std::vector<std::uint8_t> phys = chunk(png, "pHYs");
    ASSERT_EQ(phys.size(), 9u);
    EXPECT_EQ(be32(phys, 0), 11811u);  // 300 dpi in pixels a metre
    EXPECT_EQ(phys[8], 1);
    Picture back;
    ASSERT_TRUE(loadFromMemory(back, png.data(), png.size(), Format::Png));
    EXPECT_EQ(back.xDpi(), 300u);
    EXPECT_EQ(back.yDpi(), 200u);
}

TEST(Png, StripOfALargerPictureEncodesLikeItsCopy) { expectStripEncodesLikeCopy(Format::Png); }

TEST(Png, TruncatedOrForeignDataIsRefused) {
    const std::vector<std::uint8_t> png = encodePngBytes(makeGradient(64, 64));
    Picture p;
    EXPECT_FALSE(loadFromMemory(p, png.data(), png.size() / 2, Format::Png));
    EXPECT_FALSE(p.isValid());
    EXPECT_FALSE(loadFromMemory(p, png.data(), 20, Format::Png));
    const std::vector<std::uint8_t> jpg = readBytes(fixturePath("jpeg/gray.jpg"));
    EXPECT_FALSE(loadFromMemory(p, jpg.data(), jpg.size(), Format::Png));
    EXPECT_EQ(p.lastError(), "Not a PNG file");
}

TEST(Png, OversizedHeaderIsRefusedBeforeInflating) {
    // 20000 × 20000 gray is 400 MB, more than the data could inflate to:
    // refused from the header and the data's size, as it is not held whole.
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putChunk(png, "IHDR", {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20, 8, 0, 0, 0, 0});
    std::vector<std::uint8_t> rows(20001, 0);
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::vector<std::uint8_t> packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, rows.data(), uLong(rows.size())), Z_OK);
    packed.resize(packedSize);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", {});
    Picture p;
    EXPECT_FALSE(loadFromMemory(p, png.data(), png.size(), Format::Png));
    EXPECT_EQ(p.lastError(), "Not enough image data");
}

struct ChunkFault {
    const char* name;
    std::function<std::vector<std::uint8_t>()> file;
    bool readable;
    qelvar::kit::ErrorCode code = qelvar::kit::ErrorCode::None;
};
void PrintTo(const ChunkFault& f, std::ostream* os) { *os << f.name; }
class PngChunkFault : public ::testing::TestWithParam<ChunkFault> {};

TEST_P(PngChunkFault, IsTakenOrRefusedAsLibpngDid) {
    const ChunkFault& f = GetParam();
    const std::vector<std::uint8_t> file = f.file();
    Picture p;
    // The pixel data is small whatever the header claims, so nothing large may be allocated.
    qelvar::test::RefuseAllocationsAbove refuse(1 << 20);
    EXPECT_EQ(loadFromMemory(p, file.data(), file.size(), Format::Png), f.readable) << p.lastError();
    if (!f.readable) {
        EXPECT_EQ(p.error().code, f.code) << p.lastError();
    }
}

using qelvar::kit::ErrorCode;
INSTANTIATE_TEST_SUITE_P(Faults, PngChunkFault,
                         ::testing::Values(ChunkFault{"sound", [] { return PngParts{}.build(); }, true},
                                           ChunkFault{"pixel data CRC damaged",
                                                      [] {
                                                          std::vector<std::uint8_t> png = PngParts{}.build();
                                                          png[png.size() - 13] ^=
                                                              1;  // the IDAT's CRC, before IEND's 12 bytes
                                                          return png;
                                                      },
                                                      false, ErrorCode::Corrupt},
                                           ChunkFault{"text chunk CRC damaged, the text dropped",
                                                      [] {
                                                          PngParts parts;
                                                          parts.before = {{"tEXt", {'a', 0, 'b'}}};
                                                          std::vector<std::uint8_t> png = parts.build();
                                                          png[8 + 25 + 14] ^= 1;
                                                          return png;
                                                      },
                                                      true},
                                           ChunkFault{"file ends before IEND",
                                                      [] {
                                                          PngParts parts;
                                                          parts.end = false;
                                                          return parts.build();
                                                      },
                                                      false, ErrorCode::Truncated},
                                           ChunkFault{"unknown critical chunk",
                                                      [] {
                                                          PngParts parts;
                                                          parts.before = {{"ABCD", {1, 2}}};
                                                          return parts.build();
                                                      },
                                                      false, ErrorCode::Corrupt},
                                           ChunkFault{"unknown ancillary chunk",
                                                      [] {
                                                          PngParts parts;
                                                          parts.after = {{"abCD", {1, 2}}};
                                                          return parts.build();
                                                      },
                                                      true},
                                           ChunkFault{"filter type 5",
                                                      [] {
                                                          PngParts parts;
                                                          parts.rows[13] = 5;
                                                          return parts.build();
                                                      },
                                                      false, ErrorCode::Corrupt},
                                           ChunkFault{"palette picture without a palette",
                                                      [] {
                                                          PngParts parts;
                                                          parts.colourType = 3;
                                                          parts.rows.assign(2 * 5, 0);
                                                          return parts.build();
                                                      },
                                                      false, ErrorCode::Corrupt},
                                           ChunkFault{"pixel data longer than the rows",
                                                      [] {
                                                          PngParts parts;
                                                          parts.rows.resize(parts.rows.size() + 100, 7);
                                                          return parts.build();
                                                      },
                                                      true},
                                           ChunkFault{"pixel data shorter than the rows",
                                                      [] {
                                                          PngParts parts;
                                                          parts.rows.resize(parts.rows.size() - 1);
                                                          return parts.build();
                                                      },
                                                      false, ErrorCode::Corrupt},
                                           ChunkFault{"4000 x 4000 from a few bytes of pixel data",
                                                      [] {
                                                          PngParts parts;
                                                          parts.width = parts.height = 4000;
                                                          return parts.build();
                                                      },
                                                      false, ErrorCode::Corrupt}),
                         [](const ::testing::TestParamInfo<ChunkFault>& info) {
                             return qelvar::test::testName(info.param.name);
                         });
