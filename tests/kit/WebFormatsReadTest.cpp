// AVIF, HEIF and JPEG XL: files from avifenc, heif-enc and cjxl decode as
// avifdec, heif-convert and djxl read them, by name and by detection; every
// one of these decoders refuses the others' files from their first bytes,
// and a header that claims more than the memory cap is refused before any
// pixel is decoded.
#include "CodecTestUtils.h"
#include "engine/kit/Io.h"
#include "engine/kit/codecs/HeifItems.h"

#include <algorithm>
#include <cstring>
#include <utility>

using qelvar::kit::Format;
using qelvar::kit::Picture;
using namespace qelvar::test;

namespace {

// One reference file: its path under the fixture folder, the format it is named as, whether it
// decodes with an alpha plane, and how far its channels may stray from the reference decode.
struct Fixture {
    const char* file;
    Format format;
    bool alpha;
    int tolerance;  // lossless files exactly; lossy ones within the rounding of the reference's own path
};
// Found by gtest for this type, so a failing parameter is printed as its file name instead of as
// raw bytes.
void PrintTo(const Fixture& f, std::ostream* os) { *os << f.file; }

class WebFormatFixture : public ::testing::TestWithParam<Fixture> {};

// Each fixture is read twice, with its format named and with Format::Unknown so the kit must
// detect it; both reads must match the reference within the fixture's tolerance.
TEST_P(WebFormatFixture, DecodesLikeTheReferenceDecoderByNameAndByDetection) {
    const Fixture& f = GetParam();
    for (Format format : {f.format, Format::Unknown}) {
        Picture p;
        EXPECT_TRUE(decodesLikeReference(f.file, format, f.tolerance, p));
        // Every fixture, the gray and the 10- and 12-bit ones included, is expected to come back
        // as 24-bit colour.
        EXPECT_EQ(p.bpp(), 24);
        EXPECT_EQ(p.hasAlpha(), f.alpha);
    }
}

// Only jxl/lossy is allowed a difference of 1; every other fixture, lossy AVIF and HEIF included,
// must match its reference exactly.
INSTANTIATE_TEST_SUITE_P(WebFormats, WebFormatFixture,
                         ::testing::Values(Fixture{"avif/yuv420.avif", Format::Avif, false, 0},
                                           Fixture{"avif/lossless.avif", Format::Avif, false, 0},
                                           Fixture{"avif/alpha.avif", Format::Avif, true, 0},
                                           Fixture{"avif/depth10.avif", Format::Avif, false, 0},
                                           Fixture{"avif/depth12.avif", Format::Avif, true, 0},
                                           Fixture{"avif/turned-mirrored.avif", Format::Avif, false, 0},
                                           Fixture{"avif/cropped-turned-mirrored.avif", Format::Avif, false, 0},
                                           Fixture{"heif/lossy.heic", Format::Heif, false, 0},
                                           Fixture{"heif/alpha.heic", Format::Heif, true, 0},
                                           Fixture{"heif/lossless.heic", Format::Heif, false, 0},
                                           Fixture{"jxl/lossy.jxl", Format::Jxl, false, 1},
                                           Fixture{"jxl/lossless.jxl", Format::Jxl, false, 0},
                                           Fixture{"jxl/alpha-lossless.jxl", Format::Jxl, true, 0},
                                           Fixture{"jxl/gray.jxl", Format::Jxl, false, 0}));

// Each decoder is named explicitly and fed every fixture of another format; it must refuse with
// its own message and the NotThisFormat code, so the refusal comes from the first bytes rather
// than from a later failure inside the file.
TEST(WebFormats, EachDecoderRefusesTheOthersFilesFromTheSignature) {
    const struct {
        Format format;
        const char* refusal;
    } decoders[] = {{Format::Webp, "Not a WebP file"},
                    {Format::Avif, "Not an AVIF file"},
                    {Format::Heif, "Not a HEIF file"},
                    {Format::Jxl, "Not a JPEG XL file"}};
    // The PNG belongs to none of the four decoders, so each sees it; with four decoders and five
    // files, sixteen refusals are checked.
    const std::pair<const char*, Format> files[] = {{"webp/lossy.webp", Format::Webp},
                                                    {"avif/alpha.avif", Format::Avif},
                                                    {"heif/lossy.heic", Format::Heif},
                                                    {"jxl/lossless.jxl", Format::Jxl},
                                                    {"png/gray_alpha.png", Format::Png}};
    for (const auto& d : decoders)
        for (const auto& [file, own] : files) {
            if (own == d.format) continue;
            const std::vector<std::uint8_t> bytes = readBytes(fixturePath(file));
            // An empty byte vector would be refused for reasons that have nothing to do with its
            // signature, so it stops the test.
            ASSERT_FALSE(bytes.empty()) << file;
            Picture p;
            EXPECT_FALSE(loadFromMemory(p, bytes.data(), bytes.size(), d.format)) << file;
            EXPECT_EQ(p.lastError(), d.refusal) << file;
            EXPECT_EQ(p.error().code, qelvar::kit::ErrorCode::NotThisFormat) << file;
        }
}

// The 'ispe' properties of a HEIF or AVIF file give the coded size: each
// raised in place to 12000 x 12000, past the cap but within the libraries' own limits.
std::vector<std::uint8_t> withHugeIspe(const std::string& fixture) {
    std::vector<std::uint8_t> bytes = readBytes(fixturePath(fixture));
    const std::uint8_t big[] = {0, 0, 0x2e, 0xe0};  // 12000
    const char* ispe = "ispe";
    auto at = bytes.begin();
    // The search lands on the box type; after it come four bytes of version and flags, the width
    // at offset 8 and the height at offset 12, so sixteen bytes must remain for a rewrite, and a
    // match nearer the end ends the loop.
    while ((at = std::search(at, bytes.end(), ispe, ispe + 4)) != bytes.end() && bytes.end() - at >= 16) {
        std::copy(big, big + 4, at + 8);  // after the version and flags
        std::copy(big, big + 4, at + 12);
        // Step past the rewritten property so the next search finds the following one.
        at += 16;
    }
    return bytes;
}

// Both AVIF and HEIF must fail with the OverMemoryCap code, not with a decoding or allocation
// error, and leave the picture invalid.
TEST(WebFormats, HeadersPastTheMemoryCapAreRefusedBeforeDecoding) {
    for (const auto& [fixture, format] :
         {std::pair{"avif/yuv420.avif", Format::Avif}, std::pair{"heif/lossy.heic", Format::Heif}}) {
        const std::vector<std::uint8_t> bytes = withHugeIspe(fixture);
        Picture p;
        EXPECT_FALSE(loadFromMemory(p, bytes.data(), bytes.size(), format)) << fixture;
        EXPECT_FALSE(p.isValid());
        EXPECT_EQ(p.error().code, qelvar::kit::ErrorCode::OverMemoryCap) << fixture << ": " << p.lastError();
    }
}

TEST(WebFormats, HeifGridCanvasesAreReadAsLibheifReadsThem) {
    // heif-enc writes its pictures as grids of tiles: the canvas is the picture.
    for (const char* file : {"heif/lossy.heic", "heif/alpha.heic", "heif/lossless.heic"}) {
        const std::vector<std::uint8_t> bytes = readBytes(fixturePath(file));
        Picture p;
        ASSERT_TRUE(loadFromMemory(p, bytes.data(), bytes.size(), Format::Heif)) << file;
        // The kit's own parse of the derived items is checked as present and non-empty before use,
        // and every canvas it reports must have the size libheif decoded.
        const auto canvases = qelvar::kit::heifDerivedCanvases({bytes.data(), bytes.size()});
        ASSERT_TRUE(canvases && !canvases->empty()) << file;
        for (const auto& canvas : *canvases) {
            EXPECT_EQ(canvas.width, p.width()) << file;
            EXPECT_EQ(canvas.height, p.height()) << file;
        }
    }
}

TEST(WebFormats, HeifCanvasesPastTheCapOrUnreadableAreRefusedBeforeLibheifAllocatesThem) {
    // Each made libheif allocate 2.4-2.5 GB for a grid canvas of about 27,000 x 30,000.
    const std::pair<const char*, qelvar::kit::ErrorCode> files[] = {
        {"crashers/heif/alpha-grid-canvas-over-the-cap.heic", qelvar::kit::ErrorCode::OverMemoryCap},
        {"crashers/heif/grid-located-by-10-byte-offsets.heic", qelvar::kit::ErrorCode::Corrupt},
        {"crashers/heif/grid-in-the-second-meta-box.heic", qelvar::kit::ErrorCode::Corrupt},
        {"crashers/heif/grid-in-the-first-of-two-meta-boxes.heic", qelvar::kit::ErrorCode::OverMemoryCap},
    };
    // Peak resident memory is the measure: where it cannot be reset or reads zero, the test could
    // not see an allocation, so it is skipped rather than passed.
    if (!resetResidentPeak() || residentPeakBytes() == 0) GTEST_SKIP() << "no resettable peak memory here";
    for (const auto& [file, code] : files) {
        const std::vector<std::uint8_t> bytes = readBytes(fixturePath(file));
        ASSERT_FALSE(bytes.empty()) << file;
        // Resetting before each file keeps one file's peak from hiding another's; the allowed
        // growth, 64 << 20 bytes, is 64 MiB, far below the gigabytes the canvases would take.
        ASSERT_TRUE(resetResidentPeak());
        const std::uint64_t before = residentPeakBytes();
        Picture p;
        EXPECT_FALSE(loadFromMemory(p, bytes.data(), bytes.size(), Format::Heif)) << file;
        // The code, not just the failure, is checked: two files must be called over the cap and
        // two corrupt.
        EXPECT_EQ(p.error().code, code) << file << ": " << p.lastError();
        EXPECT_LT(residentPeakBytes() - before, std::uint64_t(64) << 20) << file << ", without the check 2.4 GB";
    }
}

TEST(WebFormats, HeifDerivedPicturesMadeOfItemsThatAreNoPicturesAreRefused) {
    // The idens aborted the process inside libheif; the grid, one of whose
    // tiles is retyped, libheif refuses itself, and we say why.
    std::vector<std::uint8_t> grid = readBytes(fixturePath("heif/lossy.heic"));
    const char* hvc1 = "hvc1";
    const auto tile = std::search(grid.begin(), grid.end(), hvc1, hvc1 + 4);
    ASSERT_NE(tile, grid.end());
    // copy_n takes only the four letters, not the literal's terminating zero, so the file keeps
    // its length and only the type of that first match changes.
    std::copy_n("mime", 4, tile);
    std::vector<std::uint8_t> iden = readBytes(fixturePath("crashers/heif/iden-of-an-item-of-no-type.heic"));
    std::vector<std::uint8_t> bogusSize =
        readBytes(fixturePath("crashers/heif/iden-in-a-reference-box-of-bogus-size.heic"));
    for (const auto* bytes : {&iden, &bogusSize, &grid}) {
        ASSERT_FALSE(bytes->empty());
        // The kit's own check must reject all three, and a load must report this one message for
        // each of them.
        EXPECT_FALSE(qelvar::kit::heifDerivedImagesAreMadeOfImages({bytes->data(), bytes->size()}));
        Picture p;
        EXPECT_FALSE(loadFromMemory(p, bytes->data(), bytes->size(), Format::Heif));
        EXPECT_EQ(p.lastError(), "HEIF: damaged file: a derived picture made of an item that is no picture");
    }
    // The untouched fixtures must pass the same check, so it does not refuse ordinary grid files.
    for (const char* file : {"heif/lossy.heic", "heif/alpha.heic", "heif/lossless.heic"}) {
        const std::vector<std::uint8_t> bytes = readBytes(fixturePath(file));
        EXPECT_TRUE(qelvar::kit::heifDerivedImagesAreMadeOfImages({bytes.data(), bytes.size()})) << file;
    }
}

TEST(WebFormats, TruncatedFilesFailCleanly) {
    for (const char* file : {"avif/alpha.avif", "heif/alpha.heic", "jxl/lossy.jxl", "webp/animated.webp"}) {
        const std::vector<std::uint8_t> bytes = readBytes(fixturePath(file));
        // Each file is cut to 40 bytes, to half, and to all but its last byte, and loaded without
        // a format, so detection and whichever decoders it reaches see the cut data; each load
        // must fail and leave no valid picture.
        for (std::size_t keep : {std::size_t(40), bytes.size() / 2, bytes.size() - 1}) {
            Picture p;
            EXPECT_FALSE(loadFromMemory(p, bytes.data(), keep)) << file << " cut to " << keep;
            EXPECT_FALSE(p.isValid());
        }
    }
}

}  // namespace
