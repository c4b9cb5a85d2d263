// JPEG 2000: the encoders' size target and losses, round trips through our
// decoder and an independent one, the decoder's colour handling on streams
// built here with OpenJPEG, and quick, silent refusals.
#include "CodecTestUtils.h"
#include "engine/kit/Io.h"
#include "engine/kit/codecs/Jpeg2000Packets.h"
#include "engine/kit/codecs/OpenJpeg.h"

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

namespace qelvar::test {
namespace {

using kit::Format;
using kit::Picture;

kit::Picture makeNoise(std::uint32_t w, std::uint32_t h) {
    Picture p;
    EXPECT_TRUE(p.create(w, h, 24));
    std::mt19937 random(7);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < 3 * w; ++x) p.row(y)[x] = std::uint8_t(random());
    return p;
}

std::vector<std::uint8_t> encode(const Picture& p, Format format) {
    std::vector<std::uint8_t> out;
    qelvar::kit::Error error;
    EXPECT_TRUE(encode(p, out, format, error)) << error.detail;
    return out;
}

double psnr(const Picture& a, const Picture& b) {
    double squares = 0;
    for (std::uint32_t y = 0; y < a.height(); ++y)
        for (std::uint32_t x = 0; x < 3 * a.width(); ++x) {
            const double e = double(a.row(y)[x]) - b.row(y)[x];
            squares += e * e;
        }
    if (squares == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 * 3 * a.width() * a.height() / squares);
}

class Jpeg2000Encoder : public ::testing::TestWithParam<Format> {};

TEST_P(Jpeg2000Encoder, QualityHundredIsLosslessAndDropsAlpha) {
    const Picture source = makeGradient(37, 23, true);
    Picture copy = source;
    copy.setQuality(100);
    const auto bytes = encode(copy, GetParam());
    Picture decoded;
    ASSERT_TRUE(loadFromMemory(decoded, bytes.data(), bytes.size(), GetParam())) << decoded.lastError();
    EXPECT_FALSE(decoded.hasAlpha());
    EXPECT_TRUE(maxDifferenceAtMost(source, decoded, 0, false));
}

TEST_P(Jpeg2000Encoder, TinyPicturesRoundTrip) {
    for (auto [w, h] : {std::pair{1u, 1u}, {1u, 7u}, {300u, 1u}, {2u, 3u}}) {
        Picture source = makeGradient(w, h);
        source.setQuality(100);
        const auto bytes = encode(source, GetParam());
        Picture decoded;
        ASSERT_TRUE(loadFromMemory(decoded, bytes.data(), bytes.size()))
            << w << "x" << h << ": " << decoded.lastError();
        EXPECT_TRUE(maxDifferenceAtMost(source, decoded, 0)) << w << "x" << h;
    }
}

// Noise does not compress: the stream is as long as the quality allows.
TEST_P(Jpeg2000Encoder, SizeAimsAtQualityShareOfTheRawSize) {
    Picture source = makeNoise(160, 120);
    const double raw = 160.0 * 120 * 3;
    for (float quality : {90.0f, 40.0f, 10.0f}) {
        source.setQuality(quality);
        const auto bytes = encode(source, GetParam());
        const double target = raw * quality / 100;
        EXPECT_LE(bytes.size(), target * 1.02) << "quality " << quality;
        EXPECT_GE(bytes.size(), target * 0.95) << "quality " << quality;
        Picture decoded;
        ASSERT_TRUE(loadFromMemory(decoded, bytes.data(), bytes.size())) << decoded.lastError();
        if (quality == 90.0f) {
            EXPECT_GT(psnr(source, decoded), 40.0);
        }
    }
}

// The default quality of 90 leaves room for the whole lossless stream of any
// picture that compresses to less: then nothing is lost.
TEST_P(Jpeg2000Encoder, DefaultQualityKeepsACompressiblePictureExact) {
    const Picture source = makeSmooth(120, 80);
    ASSERT_EQ(source.quality(), 90.0f);
    const auto bytes = encode(source, GetParam());
    EXPECT_LT(bytes.size(), 120u * 80 * 3 * 9 / 10);
    Picture decoded;
    ASSERT_TRUE(loadFromMemory(decoded, bytes.data(), bytes.size())) << decoded.lastError();
    EXPECT_TRUE(maxDifferenceAtMost(source, decoded, 0));
}

TEST_P(Jpeg2000Encoder, StripEncodesLikeItsCroppedCopy) { expectStripEncodesLikeCopy(GetParam()); }

// Pillow decodes through its own use of OpenJPEG: our files must open there
// with the same pixels.
TEST_P(Jpeg2000Encoder, IndependentDecoderReadsOurFiles) {
    if (std::system(
            "/usr/bin/python3 -c 'from PIL import features; assert features.check(\"jpg_2000\")' 2>/dev/null") != 0)
        GTEST_SKIP() << "Pillow with JPEG 2000 is not installed";
    Picture source = makeGradient(45, 31);
    source.setQuality(100);
    const auto bytes = encode(source, GetParam());
    const std::string file = test::tempPath("j2k-" + std::to_string(int(GetParam())));
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string command =
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "sys.stdout.buffer.write(b'%dx%d ' % im.size + im.convert('RGB').tobytes())\" " +
        file;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ASSERT_EQ(::pclose(pipe), 0);
    std::remove(file.c_str());
    const std::string size = "45x31 ";
    ASSERT_EQ(output.substr(0, size.size()), size);
    ASSERT_EQ(output.size(), size.size() + 45 * 31 * 3);
    std::string expected;
    for (std::uint32_t y = 0; y < 31; ++y) expected.append(reinterpret_cast<const char*>(source.row(y)), 45 * 3);
    EXPECT_TRUE(output.compare(size.size(), std::string::npos, expected) == 0);
}

INSTANTIATE_TEST_SUITE_P(Jpeg2000, Jpeg2000Encoder, ::testing::Values(Format::Jp2, Format::Jpc),
                         [](const ::testing::TestParamInfo<Format>& info) {
                             return info.param == Format::Jp2 ? std::string("Jp2") : std::string("Jpc");
                         });

// ---------------------------------------------------------------------------
// Streams built here component by component, to check what the decoder makes
// of layouts our encoder never writes.

struct Component {
    std::uint32_t dx = 1, dy = 1, precision = 8;
    bool isSigned = false;
    std::vector<int> samples;  // (width / dx) × (height / dy), rows from the top
};

std::vector<std::uint8_t> buildStream(std::uint32_t width, std::uint32_t height, const std::vector<Component>& parts,
                                      OPJ_COLOR_SPACE space, OPJ_CODEC_FORMAT format) {
    std::vector<opj_image_cmptparm_t> params(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::memset(&params[i], 0, sizeof params[i]);
        params[i].dx = parts[i].dx;
        params[i].dy = parts[i].dy;
        params[i].w = width / parts[i].dx;
        params[i].h = height / parts[i].dy;
        params[i].prec = parts[i].precision;
        params[i].sgnd = parts[i].isSigned;
    }
    opj_image_t* image = opj_image_create(OPJ_UINT32(parts.size()), params.data(), space);
    image->x1 = width;
    image->y1 = height;
    for (std::size_t i = 0; i < parts.size(); ++i)
        std::copy(parts[i].samples.begin(), parts[i].samples.end(), image->comps[i].data);
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.numresolution = 1;  // the pictures here are a few pixels
    const std::string file = test::tempPath("built.j2k");
    opj_codec_t* codec = opj_create_compress(format);
    opj_stream_t* stream = opj_stream_create_default_file_stream(file.c_str(), OPJ_FALSE);
    const bool ok = opj_setup_encoder(codec, &parameters, image) && opj_start_compress(codec, image, stream) &&
                    opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    EXPECT_TRUE(ok);
    auto bytes = readBytes(file);
    std::remove(file.c_str());
    return bytes;
}

Picture decodeBuilt(const std::vector<std::uint8_t>& bytes) {
    Picture p;
    EXPECT_TRUE(loadFromMemory(p, bytes.data(), bytes.size(), Format::Jpc)) << p.lastError();
    return p;
}

TEST(Jpeg2000Decoder, SubsampledYccFileBecomesRgb) {
    // 4×4 pixels; each 2×2 block has one chroma pair and a flat luma.
    const int lumaOfBlock[4] = {40, 200, 128, 90}, cbOfBlock[4] = {128, 60, 200, 128},
              crOfBlock[4] = {128, 210, 90, 30};
    Component y, cb, cr;
    cb.dx = cb.dy = cr.dx = cr.dy = 2;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) y.samples.push_back(lumaOfBlock[(row / 2) * 2 + col / 2]);
    cb.samples.assign(cbOfBlock, cbOfBlock + 4);
    cr.samples.assign(crOfBlock, crOfBlock + 4);
    const Picture p = decodeBuilt(buildStream(4, 4, {y, cb, cr}, OPJ_CLRSPC_SYCC, OPJ_CODEC_JP2));
    ASSERT_EQ(p.width(), 4u);
    for (int block = 0; block < 4; ++block) {
        const double l = lumaOfBlock[block], b = cbOfBlock[block] - 128.0, r = crOfBlock[block] - 128.0;
        auto clamp = [](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); };
        const kit::Rgba c = p.pixel(std::uint32_t(block % 2) * 2 + 1, std::uint32_t(block / 2) * 2 + 1);
        EXPECT_NEAR(c.r, clamp(l + 1.402 * r), 1) << "block " << block;
        EXPECT_NEAR(c.g, clamp(l - 0.344136 * b - 0.714136 * r), 1) << "block " << block;
        EXPECT_NEAR(c.b, clamp(l + 1.772 * b), 1) << "block " << block;
    }
}

TEST(Jpeg2000Decoder, SamplesOfEveryDepthBecomeBytes) {
    // Every depth is scaled to 0..255, rounded (16-bit 255 is nearer 1 than
    // 0); signed samples are moved up by half their range first.
    const struct {
        std::uint32_t precision;
        bool isSigned;
        std::vector<int> samples;
        std::vector<int> bytes;
    } depths[] = {
        {12, true, {-2048, -1, 0, 2047}, {0, 127, 128, 255}}, {16, false, {0, 255, 256, 65535}, {0, 1, 1, 255}},
        {8, true, {-128, -1, 0, 127}, {0, 127, 128, 255}},    {4, false, {0, 7, 8, 15}, {0, 119, 136, 255}},
        {3, true, {-4, -1, 0, 3}, {0, 109, 146, 255}},        {1, false, {0, 1, 1, 0}, {0, 255, 255, 0}},
    };
    for (const auto& depth : depths) {
        Component gray;
        gray.precision = depth.precision;
        gray.isSigned = depth.isSigned;
        gray.samples = depth.samples;
        const Picture p = decodeBuilt(buildStream(4, 1, {gray}, OPJ_CLRSPC_GRAY, OPJ_CODEC_J2K));
        ASSERT_EQ(p.bpp(), 8);
        for (std::uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(p.pixel(x, 0).r, depth.bytes[x])
                << depth.precision << (depth.isSigned ? " signed" : "") << ", x " << x;
    }
}

TEST(Jpeg2000Decoder, FourComponentsAreRgbAndAlpha) {
    Component r, g, b, a;
    r.samples = {10, 20};
    g.samples = {30, 40};
    b.samples = {50, 60};
    a.samples = {255, 70};
    const Picture p = decodeBuilt(buildStream(2, 1, {r, g, b, a}, OPJ_CLRSPC_UNSPECIFIED, OPJ_CODEC_J2K));
    ASSERT_TRUE(p.hasAlpha());
    EXPECT_EQ(p.pixel(1, 0), (kit::Rgba{20, 40, 60, 70}));
}

// A small stream whose header declares a large picture: over the kit's cap,
// or within it but with more samples than a decode may hold.
TEST(Jpeg2000Decoder, HugeDeclaredSizeIsRefusedBeforeDecoding) {
    Picture small = makeGradient(16, 16);
    small.setQuality(100);
    const auto original = encode(small, Format::Jpc);
    for (std::uint32_t side : {100000u, 8000u}) {
        auto bytes = original;
        // SIZ follows SOC: Xsiz, Ysiz at 8 and 12, the tile size at 24 and 28.
        for (std::size_t at : {8u, 12u, 24u, 28u})
            for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(side >> (24 - 8 * i));
        Picture p;
        EXPECT_FALSE(loadFromMemory(p, bytes.data(), bytes.size(), Format::Jpc)) << side;
        EXPECT_EQ(p.lastError(), kit::kMaxMemoryError) << side;
    }
}

TEST(Jpeg2000Decoder, HeadersAskingForTooManyTilesAreRefusedBeforeTheLibraryReadsThem) {
    // Only fuzz builds lower the bound.
    EXPECT_EQ(kit::openjpeg::kMostTileComponents, 65535u * 4);
    // What OpenJPEG took for each header's tiles without the check.
    const std::pair<const char*, const char*> files[] = {
        {"crashers/jpc/thousands-of-tiles-over-the-cap.j2k", "430 MB: 2,097,216 x 64 in 64 x 64 tiles"},
        {"crashers/jpc/63742-tiles-of-257-components.j2k", "18 GB: 63,742 tiles of 257 components"},
    };
    if (!resetResidentPeak() || residentPeakBytes() == 0) GTEST_SKIP() << "no resettable peak memory here";
    for (const auto& [file, without] : files) {
        const auto bytes = readBytes(fixturePath(file));
        ASSERT_FALSE(bytes.empty()) << file;
        ASSERT_TRUE(resetResidentPeak());
        const std::uint64_t before = residentPeakBytes();
        Picture p;
        EXPECT_FALSE(loadFromMemory(p, bytes.data(), bytes.size(), Format::Jpc)) << file;
        EXPECT_EQ(p.error().code, kit::ErrorCode::OverMemoryCap) << file;
        EXPECT_LT(residentPeakBytes() - before, std::uint64_t(64) << 20) << file << ", without the check " << without;
    }
}

// OpenJPEG walks every packet the headers declare, data or none: the first
// file took a minute, the second (its layers set in the tile-part headers,
// after a main header asking for one) seven seconds.
TEST(Jpeg2000Decoder, HeadersDeclaringTooManyPacketsAreRefusedBeforeDecoding) {
    // Only fuzz builds lower the bound.
    EXPECT_EQ(kit::openjpeg::kMostPackets, std::uint64_t(1) << 26);
    const char* const manyLayers = "crashers/jpc/65363-layers-in-60-tiles.j2k";
    for (const char* file : {manyLayers, "crashers/jpc/65363-layers-set-in-tile-part-headers.j2k",
                             "crashers/jpc/65363-layers-behind-an-sod-in-the-main-header.j2k"}) {
        const auto bytes = readBytes(fixturePath(file));
        ASSERT_FALSE(bytes.empty()) << file;
        Picture p;
        EXPECT_FALSE(loadFromMemory(p, bytes.data(), bytes.size(), Format::Jpc)) << file;
        EXPECT_EQ(p.error().code, kit::ErrorCode::Unsupported) << file;
        EXPECT_EQ(p.lastError(), "JPEG 2000: more packets than the kit reads") << file;
    }
    // The same tiles and components in one layer are an ordinary picture.
    auto bytes = readBytes(fixturePath(manyLayers));
    ASSERT_GT(bytes.size(), 820u);
    ASSERT_EQ(bytes[813] << 8 | bytes[814], 0xFF52);  // the main header's coding style
    bytes[819] = 0;
    bytes[820] = 1;
    Picture p;
    ASSERT_TRUE(loadFromMemory(p, bytes.data(), bytes.size(), Format::Jpc)) << p.lastError();
    EXPECT_EQ(p.width(), 30);
    EXPECT_EQ(p.height(), 8);  // 45 rows on the grid, the first component on every sixth
}

// Code streams of one 64 x 64 tile of one component, whose packets are its
// resolutions (one precinct each) times its layers.
using Bytes = std::vector<std::uint8_t>;

Bytes cod(unsigned layers, std::uint8_t levels) {
    return {0xFF, 0x52, 0, 12, 0, 0, std::uint8_t(layers >> 8), std::uint8_t(layers), 0, levels, 4, 4, 0, 1};
}
Bytes coc(std::uint8_t levels) { return {0xFF, 0x53, 0, 9, 0, 0, levels, 4, 4, 0, 1}; }
const Bytes kUnknownOfLength6 = {0xFF, 0x25, 0, 6};  // a reader going by it would skip 4 bytes
const Bytes kSodAndData = {0xFF, 0x93, 0x12, 0x34, 0x56, 0x78};

Bytes oneTileCodeStream(const std::vector<Bytes>& mainHeader, const std::vector<Bytes>& tilePartHeader) {
    Bytes out = {0xFF, 0x4F, 0xFF, 0x51, 0, 41, 0, 0};
    for (int field = 0; field < 8; ++field) {  // size, offset, tile size, tile offset
        const std::uint8_t value = (field == 0 || field == 1 || field == 4 || field == 5) ? 64 : 0;
        out.insert(out.end(), {0, 0, 0, value});
    }
    out.insert(out.end(), {0, 1, 7, 1, 1});  // one 8-bit component
    for (const Bytes& marker : mainHeader) out.insert(out.end(), marker.begin(), marker.end());
    out.insert(out.end(), {0xFF, 0x90, 0, 10, 0, 0, 0, 0, 0, 0, 0, 1});  // the last tile-part, to the end
    for (const Bytes& marker : tilePartHeader) out.insert(out.end(), marker.begin(), marker.end());
    out.insert(out.end(), {0xFF, 0x93, 0xFF, 0xD9});
    return out;
}

// The count is only as good as its agreement with OpenJPEG's reading of the
// headers; each case is one where a plainer reading parts from it.
TEST(Jpeg2000Packets, HeadersAreReadAsOpenJpegReadsThem) {
    struct Case {
        const char* what;
        std::vector<Bytes> mainHeader, tilePartHeader;
        std::uint64_t packets;
    };
    const Case cases[] = {
        {"main COD: 6 resolutions, 3 layers", {cod(3, 5)}, {}, 18},
        {"a COC after the COD", {cod(3, 5), coc(0)}, {}, 3},
        {"a COC before the COD, which sets every component", {coc(0), cod(3, 5)}, {}, 18},
        {"the tile's COD", {cod(3, 5)}, {cod(7, 0)}, 7},
        {"the tile's COC after its COD", {cod(3, 5)}, {cod(7, 0), coc(2)}, 21},
        {"the tile's COC before its COD", {cod(3, 5)}, {coc(2), cod(7, 0)}, 7},
        {"an unknown marker stepped over two bytes at a time", {cod(3, 5), kUnknownOfLength6, cod(7, 5)}, {}, 42},
        {"an SOD in the main header stepped over with its data", {cod(3, 5), kSodAndData}, {}, 18},
        {"a tile-part COD behind an unknown marker, where OpenJPEG gives up",
         {cod(3, 5)},
         {kUnknownOfLength6, cod(7, 0)},
         18},
    };
    for (const Case& c : cases) {
        const Bytes stream = oneTileCodeStream(c.mainHeader, c.tilePartHeader);
        EXPECT_EQ(kit::openjpeg::declaredPackets({stream.data(), stream.size()}), c.packets) << c.what;
    }
}

TEST(Jpeg2000Decoder, ForeignAndDamagedDataAreRefusedWithoutAWord) {
    Picture source = makeNoise(64, 48);
    const auto jp2 = encode(source, Format::Jp2);
    const auto jpc = encode(source, Format::Jpc);
    const std::vector<std::uint8_t> cutJp2(jp2.begin(), jp2.begin() + std::ptrdiff_t(jp2.size() / 3));
    const std::vector<std::uint8_t> cutJpc(jpc.begin(), jpc.begin() + 60);
    const std::vector<std::uint8_t> socOnly = {0xFF, 0x4F, 0xFF, 0x51, 0, 0};
    const std::vector<std::uint8_t> tiff = readBytes(fixturePath("tiff/gray8.tif"));

    ::testing::internal::CaptureStderr();
    for (const auto* bytes : {&cutJp2, &cutJpc, &socOnly, &tiff})
        for (Format format : {Format::Jp2, Format::Jpc}) {
            Picture p;
            EXPECT_FALSE(loadFromMemory(p, bytes->data(), bytes->size(), format));
            EXPECT_FALSE(p.lastError().empty());
        }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace qelvar::test
