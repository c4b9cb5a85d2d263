#include "CodecTestUtils.h"
#include "engine/kit/Io.h"

#include <algorithm>
#include <cstring>
#include <fstream>

using qelvar::kit::Format;
using qelvar::kit::Picture;
using qelvar::kit::PictureView;
using qelvar::kit::Rgba;
using namespace qelvar::test;

namespace {

std::vector<std::uint8_t> encodeGifBytes(const Picture& p) {
    std::vector<std::uint8_t> out;
    qelvar::kit::Error error;
    EXPECT_TRUE(encode(p, out, Format::Gif, error)) << error.detail;
    return out;
}

Picture decodeGifBytes(const std::vector<std::uint8_t>& gif) {
    Picture p;
    EXPECT_TRUE(loadFromMemory(p, gif.data(), gif.size(), Format::Gif)) << p.lastError();
    return p;
}

void putWord(std::vector<std::uint8_t>& b, unsigned v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

// Writes small GIF files for the decoder's edge cases. Codes are packed at the
// starting width, so the cases use fewer codes than would widen it.
class GifBuilder {
public:
    GifBuilder(unsigned width, unsigned height, const std::vector<Rgba>& table) {
        const std::string signature = "GIF89a";
        bytes.assign(signature.begin(), signature.end());
        putWord(bytes, width);
        putWord(bytes, height);
        bytes.push_back(std::uint8_t(0x80 | tableBits(table)));
        bytes.push_back(0);
        bytes.push_back(0);
        putTable(table);
    }
    GifBuilder& control(unsigned delay, int transparent = -1) {
        const std::uint8_t gce[] = {0x21,
                                    0xF9,
                                    4,
                                    std::uint8_t(transparent >= 0 ? 1 : 0),
                                    std::uint8_t(delay),
                                    std::uint8_t(delay >> 8),
                                    std::uint8_t(transparent >= 0 ? transparent : 0),
                                    0};
        bytes.insert(bytes.end(), std::begin(gce), std::end(gce));
        return *this;
    }
    GifBuilder& looping() {
        const std::string app = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
        bytes.insert(bytes.end(), app.begin(), app.end());
        return *this;
    }
    // An image with 2-bit codes (clear 4, end 5) and, optionally, its own table.
    GifBuilder& image(unsigned left, unsigned top, unsigned w, unsigned h, const std::vector<unsigned>& codes,
                      const std::vector<Rgba>& table = {}) {
        bytes.push_back(0x2C);
        putWord(bytes, left);
        putWord(bytes, top);
        putWord(bytes, w);
        putWord(bytes, h);
        bytes.push_back(std::uint8_t(table.empty() ? 0 : 0x80 | tableBits(table)));
        putTable(table);
        bytes.push_back(2);
        std::vector<std::uint8_t> data;
        std::uint32_t bits = 0;
        unsigned count = 0;
        for (unsigned code : codes) {
            bits |= code << count;
            count += 3;
            while (count >= 8) {
                data.push_back(std::uint8_t(bits));
                bits >>= 8;
                count -= 8;
            }
        }
        if (count) data.push_back(std::uint8_t(bits));
        bytes.push_back(std::uint8_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        bytes.push_back(0);
        return *this;
    }
    std::vector<std::uint8_t> done() {
        bytes.push_back(0x3B);
        return bytes;
    }

    std::vector<std::uint8_t> bytes;

private:
    static std::uint8_t tableBits(const std::vector<Rgba>& table) {
        unsigned bits = 0;
        while ((2u << bits) < table.size()) ++bits;
        return std::uint8_t(bits);
    }
    void putTable(const std::vector<Rgba>& table) {
        if (table.empty()) return;
        for (std::size_t i = 0; i < (std::size_t(2) << tableBits(table)); ++i) {
            const Rgba c = i < table.size() ? table[i] : Rgba{};
            bytes.insert(bytes.end(), {c.r, c.g, c.b});
        }
    }
};

const std::vector<Rgba> kFour = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
constexpr unsigned kClear = 4, kEnd = 5;

// One tile as our encoder writes it, read back from the bytes.
struct Tile {
    unsigned left, top, width, height;
    bool controlled;                // a graphic control extension came first
    std::vector<std::uint8_t> gce;  // its four data bytes
    std::uint8_t flags;
    const std::uint8_t* table;  // points into the file's bytes
    unsigned codeSize;
    std::vector<std::uint8_t> data;  // the LZW bytes, sub-blocks joined
};

std::vector<Tile> readTiles(const std::vector<std::uint8_t>& gif) {
    std::vector<Tile> tiles;
    std::size_t i = 13 + ((gif[10] & 0x80) ? 3u * (2u << (gif[10] & 7)) : 0u);  // after a global table
    std::vector<std::uint8_t> pending;
    bool controlled = false;
    auto word = [&](std::size_t at) { return unsigned(gif[at] | gif[at + 1] << 8); };
    while (i < gif.size() && gif[i] != 0x3B) {
        if (gif[i] == 0x21 && gif[i + 1] == 0xF9 && gif[i + 2] == 4) {
            pending.assign(gif.begin() + long(i) + 3, gif.begin() + long(i) + 7);
            controlled = gif[i + 7] == 0;
            i += 8;
        } else if (gif[i] == 0x2C) {
            Tile t{word(i + 1), word(i + 3), word(i + 5),  word(i + 7), controlled,
                   pending,     gif[i + 9],  &gif[i + 10], 0,           {}};
            i += 10 + ((t.flags & 0x80) ? 3u * (2u << (t.flags & 7)) : 0u);
            t.codeSize = gif[i++];
            while (gif[i] != 0) {
                t.data.insert(t.data.end(), gif.begin() + long(i) + 1, gif.begin() + long(i) + 1 + gif[i]);
                i += 1 + gif[i];
            }
            ++i;
            tiles.push_back(std::move(t));
            controlled = false;
        } else {
            ADD_FAILURE() << "unexpected byte " << int(gif[i]) << " at " << i;
            break;
        }
    }
    return tiles;
}

}  // namespace

struct GifFixture {
    const char* file;
    int bpp;
    bool alpha;
};
void PrintTo(const GifFixture& f, std::ostream* os) { *os << f.file; }
class GifVariant : public ::testing::TestWithParam<GifFixture> {};

TEST_P(GifVariant, DecodesLikeAnIndependentDecoder) {
    const GifFixture f = GetParam();
    Picture p;
    EXPECT_TRUE(decodesLikeReference(std::string("gif/") + f.file, Format::Gif, 0, p));
    EXPECT_EQ(p.bpp(), f.bpp);
    EXPECT_EQ(p.hasAlpha(), f.alpha);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, GifVariant,
    ::testing::Values(GifFixture{"interlaced.gif", 8, false},    // 64-entry table, 19 rows in 4 passes
                      GifFixture{"transparent.gif", 4, true}));  // transparent index to the alpha plane

// The pygif suite gives the expected first frame of each of its files as raw
// RGBA. Left out: image-overlap-bg and image-outside-bg, whose first image
// overhangs the logical screen, which we widen as browsers do (the suite
// clips); gif87a-animation and dispose-restore-previous, where the suite
// plays zero-delay images as separate frames and we draw up to the first
// delay; the files with empty images or none, which we refuse; and
// invalid-colors and plain-text, which the suite wants refused while we show
// them (pixel values past the table as black, the text block ignored), as
// Pillow does.
TEST(Gif, FirstFramesMatchThePygifSuite) {
    const std::string dir = corpusDir() + "/gif-pygif/";
    std::ifstream list(dir + "TESTS");
    if (!list) GTEST_SKIP() << "no pygif suite at " << dir;
    const std::vector<std::string> skipped = {
        "image-overlap-bg", "image-outside-bg",  "gif87a-animation", "dispose-restore-previous", "no-data",
        "image-zero-width", "image-zero-height", "image-zero-size",  "invalid-colors",           "plain-text"};
    int compared = 0;
    for (std::string name; list >> name;) {
        if (std::find(skipped.begin(), skipped.end(), name) != skipped.end()) continue;
        std::ifstream conf(dir + name + ".conf");
        std::string line, input, pixels, section;
        while (std::getline(conf, line)) {
            if (!line.empty() && line[0] == '[') section = line;
            const auto eq = line.find(" = ");
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq), value = line.substr(eq + 3);
            if (key == "input") input = value;
            if (section == "[frame0]" && key == "pixels") pixels = value;
        }
        Picture p;
        const bool loaded = load(p, dir + input, Format::Gif);
        if (pixels.empty()) {
            EXPECT_FALSE(loaded) << name << " should be refused";
            continue;
        }
        ASSERT_TRUE(loaded) << name << ": " << p.lastError();
        EXPECT_TRUE(matchesRgba(p, readBytes(dir + pixels), 0)) << name;
        ++compared;
    }
    EXPECT_GT(compared, 50);
}

TEST(Gif, RoundTripIsExact) {
    // 40 × 33: full tiles and cut ones at the right and bottom edges. Colours
    // met again within a tile must find the entry they were given the first
    // time: a single colour, two alternating ones, and all different.
    const auto filled = [](auto colourAt) {
        Picture p;
        EXPECT_TRUE(p.create(40, 33, 24));
        for (std::uint32_t y = 0; y < 33; ++y)
            for (std::uint32_t x = 0; x < 40; ++x) std::memcpy(p.row(y) + 3 * x, colourAt(x, y), 3);
        return p;
    };
    // Few colours make one frame, which decodes to a palette; many colours
    // make tiles.
    const struct {
        const char* what;
        Picture source;
        int bpp;
    } cases[] = {
        {"solid", filled([](std::uint32_t, std::uint32_t) { return "\xC8\x32\x0A"; }), 1},
        {"checkerboard",
         filled([](std::uint32_t x, std::uint32_t y) { return (x + y) % 2 ? "\xFF\xFF\xFF" : "\x01\x02\x03"; }), 1},
        {"gradient", makeGradient(40, 33), 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture back = decodeGifBytes(encodeGifBytes(c.source));
        EXPECT_EQ(back.bpp(), c.bpp);
        EXPECT_FALSE(back.hasAlpha());
        EXPECT_TRUE(maxDifferenceAtMost(c.source, back, 0));
    }
}

TEST(Gif, AlphaBecomesTransparentOrOpaque) {
    const Picture source = makeGradient(40, 33, true);
    const Picture back = decodeGifBytes(encodeGifBytes(source));
    ASSERT_TRUE(back.hasAlpha());
    for (std::uint32_t y = 0; y < 33; ++y)
        for (std::uint32_t x = 0; x < 40; ++x) {
            const Rgba s = source.pixel(x, y), b = back.pixel(x, y);
            ASSERT_EQ(b.a, s.a < 128 ? 0 : 255) << x << "," << y;
            if (b.a) {
                ASSERT_TRUE(b.r == s.r && b.g == s.g && b.b == s.b) << x << "," << y;
            }
        }
}

TEST(Gif, PictureIsWrittenAsTilesWithTheirOwnTables) {
    const Picture source = makeGradient(40, 33);
    const std::vector<std::uint8_t> gif = encodeGifBytes(source);
    ASSERT_GT(gif.size(), 13u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
    EXPECT_EQ(gif[6] | gif[7] << 8, 40);
    EXPECT_EQ(gif[8] | gif[9] << 8, 33);
    EXPECT_EQ(gif[10] & 0x80, 0) << "no global table";
    EXPECT_EQ(gif.back(), 0x3B);

    const std::vector<Tile> tiles = readTiles(gif);
    ASSERT_EQ(tiles.size(), 9u);  // 3 columns (17, 17, 6) × 3 rows (15, 15, 3)
    const unsigned lefts[] = {0, 17, 34}, widths[] = {17, 17, 6}, tops[] = {0, 15, 30}, heights[] = {15, 15, 3};
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const Tile& t = tiles[i];
        SCOPED_TRACE("tile " + std::to_string(i));
        EXPECT_EQ(t.left, lefts[i % 3]);
        EXPECT_EQ(t.width, widths[i % 3]);
        EXPECT_EQ(t.top, tops[i / 3]);
        EXPECT_EQ(t.height, heights[i / 3]);
        ASSERT_TRUE(t.controlled) << "graphic control extension first";
        EXPECT_EQ(t.gce[1] | t.gce[2] << 8, 0) << "no delay";
        EXPECT_EQ(t.flags, 0x87) << "local table of 256 entries, not interlaced";
        EXPECT_EQ(t.codeSize, 8u);
    }
}

TEST(Gif, IndexZeroIsLeftUnused) {
    // One colour in the first tile, too many colours for one table around
    // it: that tile's table holds the colour at index 1, and its pixels
    // start with code 1 right after the clear code (9-bit codes).
    Picture p = makeGradient(34, 30);
    for (std::uint32_t y = 0; y < 15; ++y)
        for (std::uint32_t x = 0; x < 17; ++x) std::memcpy(p.row(y) + 3 * x, "\x0A\x14\x1E", 3);
    const std::vector<std::uint8_t> gif = encodeGifBytes(p);
    const std::vector<Tile> tiles = readTiles(gif);
    ASSERT_EQ(tiles.size(), 4u);
    {
        const Tile& t = tiles[0];
        EXPECT_EQ(std::vector<std::uint8_t>(t.table, t.table + 6), (std::vector<std::uint8_t>{0, 0, 0, 10, 20, 30}));
        EXPECT_TRUE(std::all_of(t.table + 6, t.table + 768, [](std::uint8_t v) { return v == 0; }));
        ASSERT_GE(t.data.size(), 3u);
        const std::uint32_t bits = t.data[0] | t.data[1] << 8 | t.data[2] << 16;
        EXPECT_EQ(bits & 0x1FF, 256u) << "clear code";
        EXPECT_EQ((bits >> 9) & 0x1FF, 1u) << "first pixel";
    }
}

// A picture of n different colours (and transparent pixels when asked),
// each colour on a run of pixels.
Picture withColours(unsigned n, bool transparent) {
    Picture p;
    EXPECT_TRUE(p.create(32, 24, 24, transparent));
    for (std::uint32_t y = 0; y < 24; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
            const unsigned i = (y * 32 + x) * n / (32 * 24);
            std::uint8_t* px = p.row(y) + 3 * x;
            px[0] = std::uint8_t(i), px[1] = std::uint8_t(i >> 8), px[2] = std::uint8_t(255 - i);
            if (!transparent) continue;
            // GIF keeps no colour under a transparent pixel; black is what comes back.
            p.alphaRow(y)[x] = x == 31 ? 0 : 255;
            if (x == 31) px[0] = px[1] = px[2] = 0;
        }
    return p;
}

TEST(Gif, PictureOfAtMost256ColoursIsOneExactFrame) {
    // A transparent pixel takes an index of its own: 255 colours and it still fit.
    const struct {
        unsigned colours;
        bool transparent;
        std::size_t frames;
    } cases[] = {{1, false, 1},   {2, true, 1},   {17, false, 1}, {256, false, 1},
                 {257, false, 4}, {255, true, 1}, {256, true, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + (c.transparent ? " and transparent" : ""));
        const Picture source = withColours(c.colours, c.transparent);
        const std::vector<std::uint8_t> gif = encodeGifBytes(source);
        const std::vector<Tile> frames = readTiles(gif);
        ASSERT_EQ(frames.size(), c.frames);
        const Picture back = decodeGifBytes(gif);
        EXPECT_EQ(back.hasAlpha(), c.transparent);
        EXPECT_TRUE(maxDifferenceAtMost(source, back, 0));
        if (c.frames != 1) continue;
        EXPECT_NE(gif[10] & 0x80, 0) << "one global table";
        EXPECT_EQ(frames[0].flags, 0) << "no local table";
        EXPECT_EQ(frames[0].controlled, c.transparent) << "a graphic control only to name the transparent index";
    }
}

TEST(Gif, ManyColoursReducedTo256AreOneDitheredFrame) {
    // More than 256 colours, and pixels from clear to opaque.
    const Picture source = makeGradient(40, 33, true);
    std::vector<std::uint8_t> gif;
    qelvar::kit::Error error;
    PictureView view = source.view();
    view.reduceColours = true;
    ASSERT_TRUE(encodeView(view, Format::Gif, gif, error)) << error.detail;
    ASSERT_EQ(readTiles(gif).size(), 1u);
    const Picture back = decodeGifBytes(gif);
    ASSERT_TRUE(back.hasAlpha());
    double total = 0;
    int opaque = 0;
    for (std::uint32_t y = 0; y < 33; ++y)
        for (std::uint32_t x = 0; x < 40; ++x) {
            const Rgba s = source.pixel(x, y), b = back.pixel(x, y);
            ASSERT_EQ(b.a, s.a < 128 ? 0 : 255) << x << "," << y;
            if (!b.a) continue;
            total += std::abs(s.r - b.r) + std::abs(s.g - b.g) + std::abs(s.b - b.b);
            ++opaque;
        }
    EXPECT_LT(total / (3.0 * opaque), 8.0) << "mean difference a channel";
}

TEST(Gif, StripOfALargerPictureEncodesLikeItsCopy) { expectStripEncodesLikeCopy(Format::Gif); }

TEST(Gif, PictureWiderThanTheFormatIsRefused) {
    Picture p;
    ASSERT_TRUE(p.create(65536, 1, 24));
    std::vector<std::uint8_t> out;
    qelvar::kit::Error error;
    EXPECT_FALSE(encode(p, out, Format::Gif, error));
    EXPECT_EQ(error.detail, "GIF: picture larger than 65535 pixels");
}

// A damaged image fails the picture whether it is the first or one drawn
// over it: a picture half of one image and half of the next is neither.
TEST(Gif, CorruptOrTruncatedImageIsRefused) {
    struct Case {
        const char* what;
        std::vector<unsigned> codes;
        bool cutShort;  // the file ends inside the image's data
        const char* reason;
    };
    // Code 7 when only 6 can follow: a string the table cannot hold yet; the
    // first code after a clear must be a plain pixel.
    const Case cases[] = {
        {"a code the table cannot hold", {kClear, 1, 7, kEnd}, false, "GIF: corrupt image data"},
        {"a string code after a clear", {kClear, 6, kEnd}, false, "GIF: corrupt image data"},
        {"the file ends inside the data", {kClear, 1, 2, kEnd}, true, "GIF: unexpected end of data"},
    };
    for (const Case& c : cases)
        for (const bool second : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (second ? ", second image" : ", first image"));
            GifBuilder builder(2, 2, kFour);
            // A whole first image under the damaged one, drawn at once (no delay, as GIF87a files draw).
            if (second) builder.image(0, 0, 2, 2, {kClear, 1, 2, 3, 0, kEnd});
            builder.image(0, 0, 2, 2, c.codes);
            std::vector<std::uint8_t> gif = c.cutShort ? builder.bytes : builder.done();
            if (c.cutShort) gif.erase(gif.end() - 2, gif.end());  // the last data byte and the terminator
            Picture p;
            EXPECT_FALSE(loadFromMemory(p, gif.data(), gif.size(), Format::Gif));
            EXPECT_EQ(p.lastError(), c.reason);
            EXPECT_FALSE(p.isValid());
        }
}

TEST(Gif, ImageEndingEarlyLeavesTheRestSeeThrough) {
    // An end code after the first row of two.
    const std::vector<std::uint8_t> gif = GifBuilder(2, 2, kFour).image(0, 0, 2, 2, {kClear, 1, 2, kEnd}).done();
    const Picture p = decodeGifBytes(gif);
    ASSERT_TRUE(p.hasAlpha());
    EXPECT_EQ(p.pixel(0, 0), kFour[1]);
    EXPECT_EQ(p.pixel(1, 0), kFour[2]);
    EXPECT_EQ(p.pixel(0, 1).a, 0);
    EXPECT_EQ(p.pixel(1, 1).a, 0);
}

TEST(Gif, ScreenIsWidenedToHoldTheFirstImage) {
    // A 1 × 1 screen with a 2 × 1 image at (1, 1): 3 × 2, uncovered parts see-through.
    const std::vector<std::uint8_t> gif = GifBuilder(1, 1, kFour).image(1, 1, 2, 1, {kClear, 3, 0, kEnd}).done();
    const Picture p = decodeGifBytes(gif);
    ASSERT_EQ(p.width(), 3u);
    ASSERT_EQ(p.height(), 2u);
    EXPECT_EQ(p.pixel(1, 1), kFour[3]);
    EXPECT_EQ(p.pixel(2, 1), kFour[0]);
    EXPECT_EQ(p.pixel(0, 0).a, 0);
    EXPECT_EQ(p.pixel(0, 1).a, 0);
}

TEST(Gif, ScreenOverTheMemoryCapIsRefused) {
    const std::vector<std::uint8_t> gif = GifBuilder(65535, 65535, kFour).image(0, 0, 1, 1, {kClear, 1, kEnd}).done();
    Picture p;
    EXPECT_FALSE(loadFromMemory(p, gif.data(), gif.size(), Format::Gif));
    EXPECT_EQ(p.lastError(),
              "picture too large to hold whole: 65535 × 65535 at 4 bits needs 2147 MB, the limit is 256 MiB");
}

TEST(Gif, ImagesAreDrawnUntilTheFirstDelay) {
    const std::vector<Rgba> other = {{9, 9, 9, 255}, {7, 7, 7, 255}};
    GifBuilder base(2, 1, kFour);
    base.control(0).image(0, 0, 1, 1, {kClear, 1, kEnd});
    // A second image with its own table, then one after a pause that is not shown.
    const std::vector<std::uint8_t> still = GifBuilder(base)
                                                .control(10)
                                                .image(1, 0, 1, 1, {kClear, 1, kEnd}, other)
                                                .control(0)
                                                .image(0, 0, 2, 1, {kClear, 3, 3, kEnd})
                                                .done();
    const Picture p = decodeGifBytes(still);
    EXPECT_EQ(p.bpp(), 24) << "two tables make a true-colour picture";
    EXPECT_FALSE(p.hasAlpha());
    EXPECT_EQ(p.pixel(0, 0), kFour[1]);
    EXPECT_EQ(p.pixel(1, 0), other[1]);

    // A looping animation shows its first image alone.
    GifBuilder animated(2, 1, kFour);
    animated.looping().control(0).image(0, 0, 1, 1, {kClear, 1, kEnd}).control(0).image(1, 0, 1, 1, {kClear, 2, kEnd});
    const Picture first = decodeGifBytes(animated.done());
    EXPECT_EQ(first.bpp(), 4);
    EXPECT_EQ(first.pixel(0, 0), kFour[1]);
    EXPECT_EQ(first.pixel(1, 0).a, 0);
}

TEST(Gif, ForeignDataIsRefusedByItsSignature) {
    const std::vector<std::uint8_t> png = readBytes(fixturePath("png/gray_alpha.png"));
    Picture p;
    EXPECT_FALSE(loadFromMemory(p, png.data(), png.size(), Format::Gif));
    EXPECT_EQ(p.lastError(), "Not a GIF file");
}
