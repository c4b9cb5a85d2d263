// MNG and JNG: the first frame, whatever follows it; JNG as ImageMagick
// decodes it; refusals that are quick and silent. The MNG files are built
// here chunk by chunk, so each shows one thing.
#include "CodecTestUtils.h"
#include "engine/kit/Io.h"
#include "RefuseAllocations.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace qelvar::test {
namespace {

using kit::Format;
using kit::Picture;
using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(std::uint8_t(v >> shift));
}

Bytes chunk(const char* type, const Bytes& data = {}) {
    Bytes c;
    put32(c, std::uint32_t(data.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    put32(c, std::uint32_t(crc32(0, c.data() + 4, uInt(data.size() + 4))));
    return c;
}

Bytes be32(std::uint32_t v) {
    Bytes b;
    put32(b, v);
    return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An embedded PNG of one colour, RGBA when the colour is not opaque;
// gamma: a gAMA chunk's value, or 0 for none.
Bytes pngImage(std::uint32_t w, std::uint32_t h, kit::Rgba c, std::uint32_t gamma = 0) {
    const bool alpha = c.a != 255;
    Bytes raw;
    for (std::uint32_t y = 0; y < h; ++y) {
        raw.push_back(0);
        for (std::uint32_t x = 0; x < w; ++x) {
            raw.insert(raw.end(), {c.r, c.g, c.b});
            if (alpha) raw.push_back(c.a);
        }
    }
    Bytes packed(compressBound(uLong(raw.size())));
    uLongf packedSize = uLongf(packed.size());
    compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
    packed.resize(packedSize);
    Bytes header = be32(w) + be32(h);
    header.insert(header.end(), {8, std::uint8_t(alpha ? 6 : 2), 0, 0, 0});
    return chunk("IHDR", header) + (gamma ? chunk("gAMA", be32(gamma)) : Bytes{}) + chunk("IDAT", packed) +
           chunk("IEND");
}

Bytes mngStart(std::uint32_t w, std::uint32_t h) {
    return Bytes{0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A} +
           chunk("MHDR", be32(w) + be32(h) + be32(1000) + be32(0) + be32(0) + be32(0) + be32(0));
}

Bytes loop(std::uint32_t iterations) { return chunk("LOOP", Bytes{0} + be32(iterations)); }
Bytes endLoop() { return chunk("ENDL", Bytes{0}); }
// Framing mode 1 with the given delay between frames.
Bytes frame(std::uint32_t delay) { return chunk("FRAM", Bytes{1, 0, 2, 0, 0, 0} + be32(delay)); }

const kit::Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255};

Picture decode(const Bytes& bytes) {
    Picture p;
    EXPECT_TRUE(loadFromMemory(p, bytes.data(), bytes.size(), Format::Mng)) << p.lastError();
    return p;
}

TEST(Mng, TheFirstFrameIsRead) {
    const Picture p = decode(mngStart(8, 6) + pngImage(8, 6, kRed) + pngImage(8, 6, kBlue) + chunk("MEND"));
    ASSERT_EQ(p.width(), 8u);
    ASSERT_EQ(p.height(), 6u);
    EXPECT_EQ(p.pixel(7, 5), kRed);
    EXPECT_FALSE(p.hasAlpha());
}

TEST(Mng, LoopedAnimationStopsAfterItsFirstFrame) {
    const Picture p = decode(mngStart(8, 6) + loop(1000) + frame(100) + pngImage(8, 6, kRed) + pngImage(8, 6, kBlue) +
                             endLoop() + chunk("MEND"));
    EXPECT_EQ(p.pixel(0, 0), kRed);
}

// Frames without a delay inside an endless loop never give libmng a reason
// to stop; the reader must still come back, with a picture.
TEST(Mng, EndlessLoopWithoutDelayEnds) {
    const Picture p = decode(mngStart(8, 6) + loop(0x7FFFFFFF) + frame(0) + pngImage(8, 6, kRed) +
                             pngImage(8, 6, kBlue) + endLoop() + chunk("MEND"));
    EXPECT_EQ(p.width(), 8u);
}

TEST(Mng, ColoursAreTakenAsStoredWhateverTheGamma) {
    const kit::Rgba c{100, 150, 200, 255};
    for (std::uint32_t gamma : {0u, 45455u, 100000u}) {
        const Picture p = decode(mngStart(4, 4) + pngImage(4, 4, c, gamma) + chunk("MEND"));
        EXPECT_EQ(p.pixel(1, 1), c) << "gAMA " << gamma;
    }
}

TEST(Mng, TransparencyBecomesAlpha) {
    const kit::Rgba c{10, 20, 30, 128};
    const Picture p = decode(mngStart(4, 4) + pngImage(4, 4, c) + chunk("MEND"));
    ASSERT_TRUE(p.hasAlpha());
    EXPECT_EQ(p.pixel(2, 3), c);
}

TEST(Mng, JngDecodesLikeImageMagick) {
    for (const char* file : {"mng/colour.jng", "mng/colour-alpha.jng"}) {
        Picture p;
        EXPECT_TRUE(decodesLikeReference(file, Format::Mng, 0, p));
        Picture detected;
        EXPECT_TRUE(load(detected, fixturePath(file))) << file << ": " << detected.lastError();
    }
}

TEST(Mng, FrameOverTheMemoryCapIsRefused) {
    // Within libmng's own limit (10000 on a side), beyond the kit's for an RGBA canvas.
    const Bytes bytes = mngStart(9000, 9000) + pngImage(8, 8, kRed) + chunk("MEND");
    Picture p;
    EXPECT_FALSE(loadFromMemory(p, bytes.data(), bytes.size(), Format::Mng));
    EXPECT_EQ(p.lastError(),
              "picture too large to hold whole: 9000 × 9000 at 32 bits needs 324 MB, the limit is 256 MiB");
}

TEST(Mng, CanvasRefusedByTheSystemIsOutOfMemory) {
    // Within the cap, but more than the memory left: the refusal comes inside
    // one of libmng's callbacks and must end there.
    const Bytes bytes = mngStart(8000, 8000) + pngImage(8, 8, kRed) + chunk("MEND");
    Picture p;
    RefuseAllocationsAbove refuse(64 << 20);
    EXPECT_FALSE(loadFromMemory(p, bytes.data(), bytes.size()));
    EXPECT_EQ(p.error().code, kit::ErrorCode::OutOfMemory) << p.lastError();
}

TEST(Mng, ForeignAndDamagedDataAreRefusedWithoutAWord) {
    const Bytes whole = mngStart(8, 6) + pngImage(8, 6, kRed) + chunk("MEND");
    const Bytes cut(whole.begin(), whole.begin() + 60);  // ends inside the IDAT
    const Bytes signatureOnly(whole.begin(), whole.begin() + 8);
    const Bytes jng = readBytes(fixturePath("mng/colour.jng"));
    const Bytes cutJng(jng.begin(), jng.begin() + std::ptrdiff_t(jng.size() / 2));
    const Bytes tiff = readBytes(fixturePath("tiff/gray8.tif"));

    ::testing::internal::CaptureStderr();
    for (const Bytes* bytes : {&cut, &signatureOnly, &cutJng, &tiff}) {
        Picture p;
        EXPECT_FALSE(loadFromMemory(p, bytes->data(), bytes->size(), Format::Mng));
        EXPECT_FALSE(p.lastError().empty());
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace qelvar::test
