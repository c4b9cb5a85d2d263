// ICO and CUR on hand-made files: which entry is shown, how the AND mask
// and 32-bit alpha become the alpha plane, PNG entries, damaged directories.
#include "ByteBuilder.h"
#include "engine/kit/Io.h"
#include "CodecTestUtils.h"

using qelvar::kit::Format;
using qelvar::kit::Picture;
using qelvar::kit::Rgba;
using namespace qelvar::test;

namespace {

constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

// A directory and its entries (bitmaps or PNG files), in the order given.
Bytes icoFile(const std::vector<Bytes>& entries, unsigned type = 1) {
    Bytes file;
    file.u16le(0).u16le(type).u16le(unsigned(entries.size()));
    std::uint32_t offset = std::uint32_t(6 + 16 * entries.size());
    for (const Bytes& e : entries) {
        // Width, height and depth in the directory are hints that writers
        // get wrong; the entry's own header decides.
        file.u8(0).u8(0).u8(0).u8(0).u16le(1).u16le(0).u32le(std::uint32_t(e.size())).u32le(offset);
        offset += std::uint32_t(e.size());
    }
    for (const Bytes& e : entries) file.append(e);
    return file;
}

// Rows are given top-down and stored bottom-up, each padded to 4 bytes.
Bytes bottomUp(const std::vector<Bytes>& rows) {
    Bytes b;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        b.append(*row);
        b.fill((4 - row->size() % 4) % 4, 0);
    }
    return b;
}

// A bitmap entry: header with the doubled height, palette, colour rows, mask rows.
Bytes bitmapEntry(std::uint32_t w, std::uint32_t h, unsigned bpp, const std::vector<Rgba>& palette,
                  const std::vector<Bytes>& colourRows, const std::vector<Bytes>& maskRows) {
    return dibInfoHeader(std::int32_t(w), std::int32_t(2 * h), bpp, 0, std::uint32_t(palette.size()), 0)
        .append(dibPalette(palette))
        .append(bottomUp(colourRows))
        .append(bottomUp(maskRows));
}

// A w × h entry of one colour, opaque, at the given depth (8 or 32).
Bytes solidEntry(std::uint32_t w, std::uint32_t h, unsigned bpp, Rgba colour) {
    std::vector<Bytes> rows(h), mask(h, Bytes().fill((w + 7) / 8, 0));
    for (Bytes& row : rows)
        for (std::uint32_t x = 0; x < w; ++x) {
            if (bpp == 8)
                row.u8(0);
            else
                row.u8(colour.b).u8(colour.g).u8(colour.r).u8(255);
        }
    return bitmapEntry(w, h, bpp, bpp == 8 ? std::vector<Rgba>{colour} : std::vector<Rgba>{}, rows, mask);
}

std::vector<Rgba> solid(std::size_t n, Rgba c) { return std::vector<Rgba>(n, c); }

}  // namespace

TEST(IcoDecode, ShowsTheFirstReadableEntry) {
    const Bytes file = icoFile({solidEntry(2, 2, 8, kRed), solidEntry(4, 4, 8, kGreen), solidEntry(4, 4, 32, kBlue)});
    Picture p;
    ASSERT_TRUE(load(file, Format::Ico, p)) << p.lastError();
    EXPECT_TRUE(hasPixels(p, 2, 2, solid(4, kRed)));
}

TEST(IcoDecode, MaskBitsMakeTransparentPixels) {
    // 4-bit, 2 × 2: palette red, green; the mask hides the top-right pixel.
    const Bytes entry =
        bitmapEntry(2, 2, 4, {kRed, kGreen}, {Bytes().u8(0x01), Bytes().u8(0x10)}, {Bytes().u8(0x40), Bytes().u8(0)});
    for (const unsigned type : {1u, 2u}) {  // icon, cursor
        Picture p;
        ASSERT_TRUE(load(icoFile({entry}, type), Format::Ico, p)) << p.lastError();
        EXPECT_EQ(p.bpp(), 4);
        EXPECT_TRUE(hasPixels(p, 2, 2, {kRed, {0, 255, 0, 0}, kGreen, kRed}));
    }
}

TEST(IcoDecode, AlphaBytesOfA32BitEntryWinOverItsMask) {
    const std::vector<Bytes> mask = {Bytes().u8(0x80), Bytes().u8(0x00)};
    // Alpha 0x80 and 0xFF: the mask, which hides the top-left pixel, is ignored.
    const Bytes withAlpha =
        bitmapEntry(1, 2, 32, {}, {Bytes().u8(255).u8(0).u8(0).u8(0x80), Bytes().u8(0).u8(255).u8(0).u8(255)}, mask);
    Picture p;
    ASSERT_TRUE(load(icoFile({withAlpha}), Format::Ico, p)) << p.lastError();
    EXPECT_TRUE(hasPixels(p, 1, 2, {{0, 0, 255, 0x80}, kGreen}));

    // All alpha bytes zero: an old-style icon, the mask decides.
    const Bytes noAlpha =
        bitmapEntry(1, 2, 32, {}, {Bytes().u8(255).u8(0).u8(0).u8(0), Bytes().u8(0).u8(255).u8(0).u8(0)}, mask);
    ASSERT_TRUE(load(icoFile({noAlpha}), Format::Ico, p)) << p.lastError();
    EXPECT_TRUE(hasPixels(p, 1, 2, {{0, 0, 255, 0}, kGreen}));
}

TEST(IcoDecode, MissingMaskRowsLeavePixelsOpaque) {
    Bytes entry = solidEntry(2, 2, 8, kRed);
    entry.bytes().erase(entry.bytes().end() - 4,
                        entry.bytes().end());  // only the mask's first stored (bottom) row is left
    entry.bytes()[entry.size() - 4] = 0xC0;    // and it hides that whole row
    Picture p;
    ASSERT_TRUE(load(icoFile({entry}), Format::Ico, p)) << p.lastError();
    EXPECT_TRUE(hasPixels(p, 2, 2, {kRed, kRed, {255, 0, 0, 0}, {255, 0, 0, 0}}));
}

TEST(IcoDecode, PngEntriesGoThroughThePngDecoder) {
    const Picture original = makeGradient(9, 5, true);
    std::vector<std::uint8_t> png;
    qelvar::kit::Error error;
    ASSERT_TRUE(encode(original, png, Format::Png, error)) << error.detail;
    Picture p;
    ASSERT_TRUE(load(icoFile({Bytes().append(png), solidEntry(4, 4, 32, kRed)}), Format::Ico, p)) << p.lastError();
    EXPECT_TRUE(maxDifferenceAtMost(original, p, 0));
}

TEST(IcoDecode, RefusesDamagedDirectoriesCleanly) {
    const Bytes good = solidEntry(2, 2, 8, kRed);
    struct Case {
        const char* name;
        Bytes file;
    };
    Bytes outside = icoFile({good});
    outside.patch32le(6 + 12, 100000);
    Bytes tooLong = icoFile({good});
    tooLong.patch32le(6 + 8, 100000);
    const Case cases[] = {
        {"no entries", Bytes().u16le(0).u16le(1).u16le(0)},
        {"reserved field set", Bytes().u16le(1).u16le(1).u16le(1).append(icoFile({good}).bytes())},
        {"unknown type", icoFile({good}, 3)},
        {"directory longer than the file", Bytes().u16le(0).u16le(1).u16le(79)},
        {"entry outside the file", outside},
        {"entry longer than the file", tooLong},
        {"RLE bitmap entry", icoFile({dibInfoHeader(2, 4, 8, 1).append(Bytes().u8(0).u8(1))})},
        {"colour rows cut short", icoFile({dibInfoHeader(8, 16, 32).fill(10, 0)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p;
        EXPECT_FALSE(load(c.file, Format::Ico, p));
        EXPECT_FALSE(p.lastError().empty());
    }
}
