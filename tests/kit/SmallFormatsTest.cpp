// TGA, PCX, WBMP, PNM, Sun raster and PGX on hand-made files: the variants
// the fixtures of independent tools do not reach, with every pixel known,
// and damaged or forged files that must be refused cleanly.
#include "ByteBuilder.h"
#include "CodecTestUtils.h"

using qelvar::kit::Format;
using qelvar::kit::Picture;
using qelvar::kit::Rgba;
using namespace qelvar::test;

namespace {

// Every colour is fully opaque, so pixels compared against them must have alpha 255.
constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255},
    kBlack{0, 0, 0, 255};

constexpr Rgba gray(std::uint8_t v, std::uint8_t a = 255) { return Rgba{v, v, v, a}; }

// TGA header: image type, colour map (type, first, length, entry bits), size, depth, descriptor.
Bytes tga(unsigned type, unsigned mapType, unsigned mapFirst, unsigned mapLength, unsigned mapBits, unsigned w,
          unsigned h, unsigned bits, unsigned descriptor) {
    // Writes the 18-byte TGA header: ID length 0, map type, image type, map origin, map length and
    // entry bits, a zero x and y origin, then size, depth and descriptor; with no ID field the map
    // or pixels follow straight after.
    Bytes b;
    b.u8(0).u8(mapType).u8(type).u16le(mapFirst).u16le(mapLength).u8(mapBits).u16le(0).u16le(0);
    return b.u16le(w).u16le(h).u8(bits).u8(descriptor);
}
// Blue, green, red: the byte order of 24-bit pixels in TGA and standard Sun raster files.
Bytes bgr(Rgba c) { return Bytes().u8(c.b).u8(c.g).u8(c.r); }

// PCX header: bits per plane, planes, size, bytes per line, encoding; EGA palette entry i is (16i, 255 - 16i, i).
Bytes pcx(unsigned bits, unsigned planes, unsigned w, unsigned h, unsigned bytesPerLine, unsigned encoding = 1,
          unsigned version = 5) {
    // Writes a 128-byte PCX header: manufacturer 0x0A, version, encoding, bits per plane, a window
    // from (0,0) to (w-1,h-1), 72 by 72 dpi, the 16-entry EGA palette, a reserved byte, plane
    // count, bytes per line, palette info 1, then zeros up to 128 bytes.
    Bytes b;
    b.u8(0x0A).u8(version).u8(encoding).u8(bits).u16le(0).u16le(0).u16le(w - 1).u16le(h - 1).u16le(72).u16le(72);
    for (unsigned i = 0; i < 16; ++i) b.u8(16 * i).u8(255 - 16 * i).u8(i);
    b.u8(0).u8(planes).u16le(bytesPerLine).u16le(1);
    return b.fill(128 - b.size(), 0);
}
// Gives the colour the header writes for palette entry i, e.g. ega(7) is (112, 143, 7).
constexpr Rgba ega(unsigned i) { return Rgba{std::uint8_t(16 * i), std::uint8_t(255 - 16 * i), std::uint8_t(i), 255}; }

// Sun raster header: size, depth, type, colour map type and length.
Bytes ras(unsigned w, unsigned h, unsigned depth, unsigned type, unsigned mapType = 0, unsigned mapLength = 0) {
    // Writes the 32-byte Sun raster header in big-endian words, with the data length field set to
    // 0.
    Bytes b;
    return b.u32be(0x59A66A95).u32be(w).u32be(h).u32be(depth).u32be(0).u32be(type).u32be(mapType).u32be(mapLength);
}

// One hand-made file and its expected picture: size, depth and every pixel in row order.
struct Crafted {
    const char* name;
    Format format;
    Bytes file;
    std::uint32_t w, h;
    int bpp;
    std::vector<Rgba> pixels;
};
void PrintTo(const Crafted& c, std::ostream* os) { *os << c.name; }

// In the TGA cases, descriptor 0x20 puts the origin top-left, 0x10 stores rows right to left, and
// the low nibble counts attribute bits; 0x21 makes bit 15 of a 16-bit pixel the alpha, so 0x7C00
// is red with alpha 0.
std::vector<Crafted> craftedFiles() {
    // One case a paragraph.
    // clang-format off
    std::vector<Crafted> c;
    // TGA
    c.push_back({"TGA 16-bit, attribute bit: bit 15 is alpha", Format::Tga,
                 tga(2, 0, 0, 0, 0, 2, 1, 16, 0x21).u16le(0xFFFF).u16le(0x7C00), 2, 1, 24,
                 {kWhite, {255, 0, 0, 0}}});
    // Without attribute bits 0x83E0 reads as plain green and its high bit is dropped.
    c.push_back({"TGA 16-bit, no attribute bits: bit 15 ignored", Format::Tga,
                 tga(2, 0, 0, 0, 0, 2, 1, 16, 0x20).u16le(0x7C00).u16le(0x83E0), 2, 1, 24, {kRed, kGreen}});
    // Stored bottom row first and right to left: the rows red, green and blue, white become top
    // white, blue and bottom green, red.
    c.push_back({"TGA right-to-left, bottom-up", Format::Tga,
                 tga(2, 0, 0, 0, 0, 2, 2, 24, 0x10).append(bgr(kRed)).append(bgr(kGreen)).append(bgr(kBlue))
                     .append(bgr(kWhite)),
                 2, 2, 24, {kWhite, kBlue, kGreen, kRed}});
    // 0x83 is a run of four red, filling row 0 and spilling into row 1; 0x01 is a raw packet of
    // two pixels, green then blue.
    c.push_back({"TGA RLE packets run across rows", Format::Tga,
                 tga(10, 0, 0, 0, 0, 3, 2, 24, 0x20).u8(0x83).append(bgr(kRed)).u8(0x01).append(bgr(kGreen))
                     .append(bgr(kBlue)),
                 3, 2, 24, {kRed, kRed, kRed, kRed, kGreen, kBlue}});
    // The map starts at index 2 and holds 0x001F (blue) and 0x03E0 (green) as 5-5-5 entries;
    // indexes 2, 3 and 0 give blue, green and black.
    c.push_back({"TGA colour map from index 2, 16-bit entries; indexes below it black", Format::Tga,
                 tga(1, 1, 2, 2, 16, 3, 1, 8, 0x20).u16le(0x001F).u16le(0x03E0).u8(2).u8(3).u8(0), 3, 1, 8,
                 {kBlue, kGreen, kBlack}});
    // With 16-bit indexes, 301 and 300 pick the second and first map entries, so the result is
    // plain 24-bit colour.
    c.push_back({"TGA 16-bit indexes into the colour map", Format::Tga,
                 tga(1, 1, 300, 2, 24, 2, 1, 16, 0x20).append(bgr(kRed)).append(bgr(kBlue)).u16le(301).u16le(300), 2,
                 1, 24, {kBlue, kRed}});
    // Entries are stored B, G, R, A, so index 0 is red with alpha 0x40.
    c.push_back({"TGA 32-bit colour map entries carry alpha", Format::Tga,
                 tga(1, 1, 0, 2, 32, 2, 1, 8, 0x20).u8(0).u8(0).u8(255).u8(0x40).append(bgr(kGreen)).u8(255).u8(0)
                     .u8(1),
                 2, 1, 8, {{255, 0, 0, 0x40}, kGreen}});
    // PCX
    c.push_back({"PCX EGA: four 1-bit planes make the index", Format::Pcx,
                 pcx(1, 4, 8, 1, 1).u8(0xAA).u8(0xC1).u8(0xCC).u8(0xC1).u8(0xF0).u8(0x01), 8, 1, 4,
                 {ega(7), ega(6), ega(5), ega(4), ega(3), ega(2), ega(1), ega(8)}});
    // 0x1B is 00 01 10 11, so the four pixels index EGA entries 0 to 3; the second line byte is
    // padding.
    c.push_back({"PCX CGA: 2-bit pixels", Format::Pcx, pcx(2, 1, 4, 1, 2).u8(0x1B).u8(0), 4, 1, 4,
                 {ega(0), ega(1), ega(2), ega(3)}});
    {
        // 0xC4 repeats index 7 four times, covering both 2-byte lines; 0x0C introduces the
        // 256-entry palette, where entry 7 is (7, 0, 248).
        Bytes file = pcx(8, 1, 2, 2, 2).u8(0xC4).u8(7).u8(0x0C);
        for (unsigned i = 0; i < 256; ++i) file.u8(i).u8(0).u8(255 - i);
        c.push_back({"PCX run across lines, palette after the pixels", Format::Pcx, file, 2, 2, 8,
                     {{7, 0, 248, 255}, {7, 0, 248, 255}, {7, 0, 248, 255}, {7, 0, 248, 255}}});
    }
    // With encoding 0, 0xC5 is a pixel and not a run count.
    c.push_back({"PCX unencoded: high bytes are pixels; no palette, gray", Format::Pcx,
                 pcx(8, 1, 2, 1, 2, 0).u8(0xC5).u8(0x10), 2, 1, 8, {gray(0xC5), gray(0x10)}});
    // WBMP
    c.push_back({"WBMP 1 is white", Format::Wbmp, Bytes().u8(0).u8(0).u8(3).u8(1).u8(0b10100000), 3, 1, 1,
                 {kWhite, kBlack, kWhite}});
    // Width 0x81 0x00 is 1 x 128 + 0 = 128 pixels, 16 bytes of 0xFF; the four trailing bytes are
    // tolerated, while five are refused in the test below.
    c.push_back({"WBMP multi-byte width, four trailing bytes", Format::Wbmp,
                 Bytes().u8(0).u8(0).u8(0x81).u8(0x00).u8(1).fill(16, 0xFF).fill(4, 0), 128, 1, 1,
                 std::vector<Rgba>(128, kWhite)});
    // PNM
    c.push_back({"PNM comments and white space anywhere in the header", Format::Pnm,
                 Bytes().text("P2\n# made by hand\n 2 #width\n1\n# maxval next\n 4\n0 4\n"), 2, 1, 8,
                 {kBlack, kWhite}});
    // Each of the P1 digits 010 is a pixel with no separator, giving white, black, white.
    c.push_back({"PNM P1 digits need no spaces; 1 is black", Format::Pnm, Bytes().text("P1 3 1\n010"), 3, 1, 1,
                 {kWhite, kBlack, kWhite}});
    // Samples scale by 255/maxval: 7 x 255 / 15 = 119.
    c.push_back({"PNM maxval 15 scaled to 8 bits", Format::Pnm, Bytes().text("P5 3 1 15\n").u8(0).u8(7).u8(15), 3,
                 1, 8, {gray(0), gray(119), gray(255)}});
    // 0x8000 = 32768, and 32768 x 255 / 65535 is 127.5, which rounds to 128.
    c.push_back({"PNM maxval 65535: two bytes, big-endian", Format::Pnm,
                 Bytes().text("P5 3 1 65535\n").u16be(0).u16be(0x8000).u16be(0xFFFF), 3, 1, 8,
                 {gray(0), gray(128), gray(255)}});
    c.push_back({"PAM gray with alpha", Format::Pnm,
                 Bytes().text("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n")
                     .u8(10).u8(255).u8(200).u8(0),
                 2, 1, 8, {gray(10), gray(200, 0)}});
    // Only the first picture is read; the second header and sample are ignored.
    c.push_back({"PNM: the first of several pictures", Format::Pnm,
                 Bytes().text("P5 1 1 255\n").u8(16).text("P5 1 1 255\n").u8(32), 1, 1, 8, {gray(16)}});
    // Sun raster
    c.push_back({"RAS byte encoding: runs and an escaped 0x80", Format::Ras,
                 ras(4, 1, 8, 2).u8(0x80).u8(2).u8(0x10).u8(0x80).u8(0), 4, 1, 8,
                 {gray(0x10), gray(0x10), gray(0x10), gray(0x80)}});
    // Three bits fill one byte and a zero byte pads the row to 16 bits.
    c.push_back({"RAS 1-bit without a map: set bits are black", Format::Ras, ras(3, 1, 1, 1).u8(0b10100000).u8(0),
                 3, 1, 1, {kBlack, kWhite, kBlack}});
    // A map length of 6 bytes holds two entries stored as all reds, then all greens, then all
    // blues: entry 0 is (255, 0, 0) and entry 1 is (0, 0, 255). Bits 0 and 1 pick red and blue.
    c.push_back({"RAS 1-bit with a colour map", Format::Ras,
                 ras(2, 1, 1, 1, 1, 6).u8(255).u8(0).u8(0).u8(0).u8(0).u8(255).u8(0b01000000).u8(0), 2, 1, 1,
                 {kRed, kBlue}});
    // Each one-pixel row of 3 bytes gets a zero byte to reach an even length.
    c.push_back({"RAS standard 24-bit is B, G, R; rows padded to 16 bits", Format::Ras,
                 ras(1, 2, 24, 1).append(bgr(kRed)).u8(0).append(bgr(kGreen)).u8(0), 1, 2, 24, {kRed, kGreen}});
    c.push_back({"RAS 32-bit: pad byte first", Format::Ras, ras(1, 1, 32, 1).u8(0x55).append(bgr(kBlue)), 1, 1, 24,
                 {kBlue}});
    // PGX
    c.push_back({"PGX signed 8-bit: -128 is black, 0 mid-gray, 127 white", Format::Pgx,
                 Bytes().text("PG ML - 8 3 1\n").u8(0x80).u8(0x00).u8(0x7F), 3, 1, 8,
                 {gray(0), gray(128), gray(255)}});
    // ML is big-endian: 0x0FFF gives 255, and 2048 x 255 / 4095 rounds to 128.
    c.push_back({"PGX unsigned 12-bit big-endian", Format::Pgx,
                 Bytes().text("PG ML + 12 2 1\n").u16be(0x0FFF).u16be(0x0800), 2, 1, 8, {gray(255), gray(128)}});
    c.push_back({"PGX unsigned 16-bit little-endian, sign written without space", Format::Pgx,
                 Bytes().text("PG LM +16 2 1\n").u16le(0xFFFF).u16le(0x8000), 2, 1, 8, {gray(255), gray(128)}});
    // Read as signed 12-bit, 0x0800 is -2048 and 0x07FF is 2047, the two ends of the range; the
    // header ends in CR LF.
    c.push_back({"PGX signed 12-bit little-endian", Format::Pgx,
                 Bytes().text("PG LM -12 2 1\r\n").u16le(0x0800).u16le(0x07FF), 2, 1, 8, {gray(0), gray(255)}});
    // clang-format on
    return c;
}

class SmallFormatCrafted : public ::testing::TestWithParam<Crafted> {};

}  // namespace

// Loads through the named decoder, then checks the depth and every pixel against the expected
// list.
TEST_P(SmallFormatCrafted, GivesTheStoredPixels) {
    const Crafted& c = GetParam();
    Picture p;
    ASSERT_TRUE(load(c.file, c.format, p)) << p.lastError();
    EXPECT_EQ(p.bpp(), c.bpp);
    EXPECT_TRUE(hasPixels(p, c.w, c.h, c.pixels));
}

// Without a name generator the instances are numbered; PrintTo makes failures show the case name.
INSTANTIATE_TEST_SUITE_P(Files, SmallFormatCrafted, ::testing::ValuesIn(craftedFiles()));

TEST(SmallFormats, RefuseDamagedAndForgedFilesCleanly) {
    // One red pixel appended as filler to many forged headers.
    const Bytes rgbPixel = bgr(kRed);
    struct Case {
        const char* name;
        Format format;
        Bytes file;
    };
    // Each case breaks a single rule: a field out of range, data that ends early, or a header
    // declaring a size the bytes cannot back, as with the forged sizes, which must fail before
    // anything is allocated for that size.
    const Case cases[] = {
        {"TGA image type 0", Format::Tga, tga(0, 0, 0, 0, 0, 1, 1, 24, 0).append(rgbPixel)},
        {"TGA image type 4", Format::Tga, tga(4, 0, 0, 0, 0, 1, 1, 24, 0).append(rgbPixel)},
        {"TGA colour map type 2", Format::Tga, tga(2, 2, 0, 0, 0, 1, 1, 24, 0).append(rgbPixel)},
        {"TGA true colour of 8 bits", Format::Tga, tga(2, 0, 0, 0, 0, 3, 1, 8, 0).append(rgbPixel)},
        {"TGA colour-mapped without a map", Format::Tga, tga(1, 0, 0, 0, 0, 3, 1, 8, 0).append(rgbPixel)},
        {"TGA map entries of 8 bits", Format::Tga, tga(1, 1, 0, 3, 8, 1, 1, 8, 0).append(rgbPixel).u8(0)},
        {"TGA map fields without a map", Format::Tga, tga(2, 0, 0, 5, 24, 1, 1, 24, 0).append(rgbPixel)},
        {"TGA interleave bits", Format::Tga, tga(2, 0, 0, 0, 0, 1, 1, 24, 0x40).append(rgbPixel)},
        {"TGA zero width", Format::Tga, tga(2, 0, 0, 0, 0, 0, 1, 24, 0).append(rgbPixel)},
        {"TGA zero height", Format::Tga, tga(2, 0, 0, 0, 0, 1, 0, 24, 0).append(rgbPixel)},
        {"TGA raw pixels one byte short", Format::Tga, tga(2, 0, 0, 0, 0, 2, 1, 24, 0).append(rgbPixel).u8(0).u8(0)},
        {"TGA RLE data ending early", Format::Tga,
         tga(10, 0, 0, 0, 0, 200, 1, 24, 0).u8(0x8F).append(rgbPixel).u8(0x8F).append(rgbPixel)},
        {"TGA forged size", Format::Tga, tga(10, 0, 0, 0, 0, 65535, 65535, 24, 0).u8(0xFF).append(rgbPixel)},
        {"PCX manufacturer byte", Format::Pcx, Bytes().u8(0x0B).append(Bytes(pcx(8, 1, 1, 1, 1)).bytes()).u8(0)},
        {"PCX version 1", Format::Pcx, pcx(8, 1, 1, 1, 1, 1, 1).u8(0)},
        {"PCX encoding 2", Format::Pcx, pcx(8, 1, 1, 1, 1, 2).u8(0)},
        {"PCX 3 bits per plane", Format::Pcx, pcx(3, 1, 1, 1, 1).u8(0)},
        {"PCX 2 bits in 3 planes", Format::Pcx, pcx(2, 3, 1, 1, 1).u8(0).u8(0).u8(0)},
        {"PCX five planes", Format::Pcx, pcx(1, 5, 8, 1, 1).fill(5, 0)},
        {"PCX line shorter than the width", Format::Pcx, pcx(8, 1, 100, 1, 50).fill(100, 0)},
        {"PCX pixels cut short", Format::Pcx, pcx(8, 1, 4, 2, 4).fill(6, 0)},
        {"PCX forged size", Format::Pcx, pcx(8, 1, 65535, 65535, 65535).u8(0xFF).u8(0)},
        {"WBMP type 1", Format::Wbmp, Bytes().u8(1).u8(0).u8(8).u8(1).u8(0)},
        {"WBMP extension headers", Format::Wbmp, Bytes().u8(0).u8(0x80).u8(8).u8(1).u8(0)},
        {"WBMP integer with a leading zero group", Format::Wbmp, Bytes().u8(0).u8(0).u8(0x80).u8(8).u8(1).u8(0)},
        {"WBMP integer longer than four bytes", Format::Wbmp,
         Bytes().u8(0).u8(0).u8(0x81).u8(0x80).u8(0x80).u8(0x80).u8(1).u8(1).u8(0)},
        {"WBMP zero width", Format::Wbmp, Bytes().u8(0).u8(0).u8(0).u8(1).u8(0)},
        {"WBMP pixels cut short", Format::Wbmp, Bytes().u8(0).u8(0).u8(16).u8(2).u8(0).u8(0).u8(0)},
        {"WBMP five trailing bytes", Format::Wbmp, Bytes().u8(0).u8(0).u8(8).u8(1).u8(0).fill(5, 0)},
        // Nothing is allocated for, nor looped over, samples the file cannot hold.
        {"PNM forged text picture", Format::Pnm, Bytes().text("P2 60000 4000 255\n1 2 3\n")},
        {"PNM forged binary picture", Format::Pnm, Bytes().text("P6 16000 16000 255\n").fill(30, 7)},
        {"PNM text samples missing", Format::Pnm, Bytes().text("P3 2 1 255\n1 2 3 4 5   ")},
        {"PNM sample over maxval", Format::Pnm, Bytes().text("P2 1 1 4\n5\n")},
        {"PNM maxval 0", Format::Pnm, Bytes().text("P5 1 1 0\n").u8(0)},
        {"PNM maxval 65536", Format::Pnm, Bytes().text("P5 1 1 65536\n").u16be(0)},
        {"PNM negative size", Format::Pnm, Bytes().text("P5 -1 1 255\n").u8(0)},
        {"PNM number glued to junk", Format::Pnm, Bytes().text("P5 2x1 255\n").u8(0).u8(0)},
        {"PNM magic P8", Format::Pnm, Bytes().text("P8 1 1 255\n").u8(0)},
        {"PAM without ENDHDR", Format::Pnm, Bytes().text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n").u8(0)},
        {"RAS bad magic", Format::Ras, Bytes().u32be(0x59A66A96).append(ras(1, 1, 8, 1).bytes()).u8(0).u8(0)},
        {"RAS depth 16", Format::Ras, ras(1, 1, 16, 1).u16be(0)},
        {"RAS TIFF type", Format::Ras, ras(1, 1, 8, 4).u16be(0)},
        {"RAS map length not a multiple of 3", Format::Ras, ras(1, 1, 8, 1, 1, 4).fill(4, 0).u16be(0)},
        {"RAS map longer than the file", Format::Ras, ras(1, 1, 8, 1, 1, 768).u16be(0)},
        {"RAS raw rows cut short", Format::Ras, ras(2, 2, 8, 1).u16be(0)},
        {"RAS encoded rows cut short", Format::Ras, ras(4, 4, 8, 2).u8(0x80).u8(5).u8(1)},
        {"PGX unknown byte order", Format::Pgx, Bytes().text("PG XY + 8 1 1\n").u8(0)},
        {"PGX depth 17", Format::Pgx, Bytes().text("PG ML + 17 1 1\n").u16be(0).u8(0)},
        {"PGX depth 0", Format::Pgx, Bytes().text("PG ML + 0 1 1\n").u8(0)},
        {"PGX no space after PG", Format::Pgx, Bytes().text("PGML + 8 1 1\n").u8(0)},
        {"PGX samples cut short", Format::Pgx, Bytes().text("PG ML + 8 2 1\n").u8(0)},
        {"PGX byte order glued to junk", Format::Pgx, Bytes().text("PG LMWW 8 1 1\n").u8(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p;
        // Prints the size a forged file was wrongly decoded to.
        EXPECT_FALSE(load(c.file, c.format, p)) << "decoded as " << p.width() << "x" << p.height();
        // Each refusal must leave a non-empty error message.
        EXPECT_FALSE(p.lastError().empty());
    }
}
