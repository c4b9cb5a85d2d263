// WebP: files from cwebp and img2webp decode as dwebp decodes them; pieces
// written at quality 100 come back exactly, at lower qualities close, with
// their alpha; sizes past the format's limit fail without output.
#include "CodecTestUtils.h"
#include "engine/kit/Io.h"

using qelvar::kit::Format;
using qelvar::kit::Picture;
using qelvar::kit::PictureView;
using namespace qelvar::test;

namespace {

// One dwebp reference file and whether it carries alpha; every one is compared with tolerance
// zero.
struct Fixture {
    const char* file;
    bool alpha;
};
void PrintTo(const Fixture& f, std::ostream* os) { *os << f.file; }

class WebpFixture : public ::testing::TestWithParam<Fixture> {};

// Lossy or not, the pixels are libwebp's own: dwebp's reading is matched exactly.
TEST_P(WebpFixture, DecodesLikeDwebpByNameAndByDetection) {
    const Fixture& f = GetParam();
    // Read once by name and once by detection; both reads must also come out at 24 bits, with
    // alpha only where expected.
    for (Format format : {Format::Webp, Format::Unknown}) {
        Picture p;
        EXPECT_TRUE(decodesLikeReference(f.file, format, 0, p));
        EXPECT_EQ(p.bpp(), 24);
        EXPECT_EQ(p.hasAlpha(), f.alpha);
    }
}

INSTANTIATE_TEST_SUITE_P(Webp, WebpFixture,
                         ::testing::Values(Fixture{"webp/lossy.webp", false}, Fixture{"webp/lossless.webp", false},
                                           Fixture{"webp/alpha-lossy.webp", true},
                                           Fixture{"webp/alpha-lossless.webp", true},
                                           Fixture{"webp/animated.webp", true}));

// Encodes a copy at the given quality and decodes the bytes back; failures are recorded, but the
// possibly empty picture is still returned so the caller's checks report too.
Picture roundTrip(const Picture& source, float quality) {
    Picture piece = source;
    piece.setQuality(quality);
    std::vector<std::uint8_t> bytes;
    qelvar::kit::Error error;
    EXPECT_TRUE(encode(piece, bytes, Format::Webp, error)) << error.detail;
    Picture back;
    EXPECT_TRUE(loadFromMemory(back, bytes.data(), bytes.size(), Format::Webp)) << back.lastError();
    return back;
}

TEST(Webp, QualityHundredIsLosslessEvenUnderTransparentPixels) {
    Picture source = makeGradient(41, 19, true);
    // Row 3 becomes fully transparent while its colours stay; the comparison below includes alpha
    // and allows no difference, so colour under zero alpha must survive.
    for (std::uint32_t x = 0; x < 41; ++x) source.alphaRow(3)[x] = 0;  // colour hidden, still to be kept
    const Picture back = roundTrip(source, 100);
    ASSERT_TRUE(back.hasAlpha());
    EXPECT_TRUE(maxDifferenceAtMost(source, back, 0));
}

TEST(Webp, LowerQualityIsLossyAndKeepsAlpha) {
    const Picture source = makeSmooth(64, 48);
    Picture withAlpha = source;
    ASSERT_TRUE(withAlpha.enableAlpha());
    // Alpha runs 1, 5, 9, up to 253 at x = 63, so every value fits in a byte and none is fully
    // transparent or fully opaque.
    for (std::uint32_t y = 0; y < 48; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) withAlpha.alphaRow(y)[x] = std::uint8_t(1 + x * 4);

    std::vector<std::uint8_t> at90, at30;
    qelvar::kit::Error error;
    // Sizes are compared on the picture without alpha, so the quality setting is the only
    // difference between the two encodes.
    Picture piece = source;
    piece.setQuality(90);
    ASSERT_TRUE(encode(piece, at90, Format::Webp, error));
    piece.setQuality(30);
    ASSERT_TRUE(encode(piece, at30, Format::Webp, error));
    EXPECT_LT(at30.size(), at90.size());

    const Picture back = roundTrip(withAlpha, 90);
    ASSERT_TRUE(back.hasAlpha());
    // Colour may drift by up to 12 at quality 90 and alpha is left out here, while the next line
    // demands every alpha value of row 20 back exactly.
    EXPECT_TRUE(maxDifferenceAtMost(source, back, 12, false));
    for (std::uint32_t x = 0; x < 64; ++x) EXPECT_EQ(back.alphaRow(20)[x], 1 + x * 4) << x;
}

TEST(Webp, StripOfAWiderPictureEncodesLikeItsCopy) { expectStripEncodesLikeCopy(Format::Webp); }

TEST(Webp, PiecesPastTheSizeLimitFailWithAReason) {
    for (float quality : {90.0f, 100.0f}) {
        Picture fits, wide, tall;
        // 16383 is the largest side accepted; one past it, in either direction, must fail at both
        // qualities.
        ASSERT_TRUE(fits.create(16383, 2, 24));
        ASSERT_TRUE(wide.create(16384, 2, 24));
        ASSERT_TRUE(tall.create(2, 16384, 24));
        std::vector<std::uint8_t> bytes;
        qelvar::kit::Error error;
        PictureView view = fits.view();
        view.quality = quality;
        EXPECT_TRUE(qelvar::kit::encodeView(view, Format::Webp, bytes, error)) << error.detail;
        for (const Picture* p : {&wide, &tall}) {
            view = p->view();
            view.quality = quality;
            // Cleared before each attempt so bytes left by the fitting encode are not taken for
            // output of the failing one.
            bytes.clear();
            EXPECT_FALSE(qelvar::kit::encodeView(view, Format::Webp, bytes, error));
            EXPECT_NE(error.detail.find("16383"), std::string::npos) << error.detail;
            EXPECT_TRUE(bytes.empty());
        }
    }
}

TEST(Webp, DamagedAndOversizedFilesAreRefused) {
    const std::vector<std::uint8_t> good = readBytes(fixturePath("webp/lossless.webp"));
    ASSERT_GT(good.size(), 30u);
    Picture p;
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    EXPECT_FALSE(loadFromMemory(p, cut.data(), cut.size(), Format::Webp));
    EXPECT_FALSE(p.isValid());

    // The lossless header claims 16383 x 16383: refused from the header, before any pixel is decoded.
    std::vector<std::uint8_t> huge = good;
    // Offset 12 holds the first chunk's tag after the RIFF header and the WEBP form; VP8L marks a
    // lossless stream whose dimensions follow its one-byte signature at offset 20.
    ASSERT_EQ(std::string(huge.begin() + 12, huge.begin() + 16), "VP8L");
    const std::uint32_t bits = 16382u | (16382u << 14);
    // Width minus one fills bits 0 to 13 and height minus one bits 14 to 27, little-endian over
    // bytes 21 to 24; byte 24 keeps its top four bits from the file, so 16382 in each field gives
    // 16383 x 16383 with alpha and version bits unchanged.
    for (int i = 0; i < 4; ++i) huge[21 + i] = std::uint8_t((bits >> (8 * i)) & 0xff) | (i == 3 ? huge[24] & 0xf0 : 0);
    EXPECT_FALSE(loadFromMemory(p, huge.data(), huge.size(), Format::Webp));
    EXPECT_EQ(p.error().code, qelvar::kit::ErrorCode::OverMemoryCap);

    // A RIFF container of another form type must be refused as not WebP, rather than as a damaged
    // WebP.
    const std::uint8_t riffOfAnotherKind[] = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0, 0, 0};
    EXPECT_FALSE(loadFromMemory(p, riffOfAnotherKind, sizeof riffOfAnotherKind, Format::Webp));
    EXPECT_EQ(p.lastError(), "Not a WebP file");
}

}  // namespace
