// The kit's PNG reader and writer against libpng, an independent
// implementation: every colour type, depth and interlacing that libpng writes
// reads alike, every piece the kit writes reads back alike in libpng, and
// rows are filtered with libpng's own choice.
#include "CodecTestUtils.h"
#include "engine/kit/Io.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <set>
#include <sstream>

using qelvar::kit::Format;
using qelvar::kit::Picture;
using namespace qelvar::test;

namespace {

struct Buffer {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
};

void appendBytes(png_structp png, png_bytep data, std::size_t n) {
    auto* b = static_cast<Buffer*>(png_get_io_ptr(png));
    b->bytes.insert(b->bytes.end(), data, data + n);
}
void takeBytes(png_structp png, png_bytep data, std::size_t n) {
    auto* b = static_cast<Buffer*>(png_get_io_ptr(png));
    if (n > b->bytes.size() - b->pos) png_error(png, "end of data");
    std::memcpy(data, b->bytes.data() + b->pos, n);
    b->pos += n;
}
void noFlush(png_structp) {}

struct Layout {
    int colourType, depth;
    bool interlaced, transparency;
};
void PrintTo(const Layout& l, std::ostream* os) {
    *os << "type" << l.colourType << "_depth" << l.depth << (l.interlaced ? "_adam7" : "")
        << (l.transparency ? "_trns" : "");
}

int channelsOf(int colourType) { return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1; }

// A picture in that layout written by libpng: samples from a fixed sequence,
// with the tRNS colour or palette entries among them.
std::vector<std::uint8_t> libpngWrite(const Layout& l, std::uint32_t w, std::uint32_t h) {
    Buffer out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the fixture";
        return {};
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_IHDR(png, info, w, h, l.depth, l.colourType, l.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const int maxSample = (1 << l.depth) - 1;
    if (l.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color colours[256];
        png_byte alpha[256];
        for (int i = 0; i <= maxSample; ++i) {
            colours[i] = {png_byte(i * 37), png_byte(255 - i * 11), png_byte(i * 5 + 9)};
            alpha[i] = png_byte(i * 67);
        }
        png_set_PLTE(png, info, colours, maxSample + 1);
        if (l.transparency) png_set_tRNS(png, info, alpha, (maxSample + 1) / 2 + 1, nullptr);
    } else if (l.transparency) {
        png_color_16 key{};
        key.gray = png_uint_16(maxSample / 3);
        key.red = 7, key.green = 9, key.blue = 11;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    if (l.depth == 16) png_set_swap(png);  // rows below hold 16-bit samples in the machine's order
    const int channels = channelsOf(l.colourType);
    const std::size_t rowBytes = (std::size_t(w) * channels * l.depth + 7) / 8;
    std::vector<std::uint8_t> rows(rowBytes * h);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t i = 0; i < w * std::uint32_t(channels); ++i) {
            seed = seed * 1103515245 + 12345;
            // Every fourth sample is the tRNS key's value, so that whole pixels match it now and then.
            const bool key = (seed >> 28) < 4;
            const unsigned keyValue = l.colourType == 0 ? unsigned(maxSample / 3) : 7 + 2 * (i % channels);
            const unsigned v = key ? keyValue : (seed >> 8) & unsigned(maxSample);
            std::uint8_t* row = rows.data() + y * rowBytes;
            if (l.depth == 16) {
                const std::uint16_t s = std::uint16_t(key ? keyValue : (seed >> 8) & 0xffff);
                std::memcpy(row + 2 * i, &s, 2);
            } else if (l.depth == 8) {
                row[i] = std::uint8_t(v);
            } else {
                const unsigned shift = 8 - l.depth - (i * l.depth) % 8;
                row[i * l.depth / 8] |= std::uint8_t(v << shift);
            }
        }
    std::vector<png_bytep> pointers(h);
    for (std::uint32_t y = 0; y < h; ++y) pointers[y] = rows.data() + y * rowBytes;
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out.bytes;
}

// Any PNG read by libpng as 8-bit RGBA: 16-bit samples keep their high byte,
// gray is spread to RGB, tRNS becomes alpha.
bool libpngRead(const std::vector<std::uint8_t>& file, std::uint32_t& w, std::uint32_t& h,
                std::vector<std::uint8_t>& rgba) {
    Buffer in{file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &in, takeBytes);
    png_read_info(png, info);
    w = png_get_image_width(png, info);
    h = png_get_image_height(png, info);
    png_set_expand(png);
    png_set_scale_16(png);  // rounded, as the kit reduces 16-bit samples
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rgba.assign(std::size_t(w) * h * 4, 0);
    std::vector<png_bytep> rows(h);
    for (std::uint32_t y = 0; y < h; ++y) rows[y] = rgba.data() + std::size_t(y) * w * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

std::vector<Layout> layouts() {
    std::vector<Layout> all;
    const std::pair<int, std::vector<int>> depths[] = {
        {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    for (const auto& [type, list] : depths)
        for (const int depth : list)
            for (const bool interlaced : {false, true})
                for (const bool transparency : {false, true})
                    if (!transparency || type == 0 || type == 2 || type == 3)
                        all.push_back({type, depth, interlaced, transparency});
    return all;
}

// The filter type of each row of a piece that is not interlaced.
std::vector<int> filterTypes(const std::vector<std::uint8_t>& file, std::size_t rowBytes) {
    std::vector<std::uint8_t> stream;
    for (std::size_t i = 8; i + 12 <= file.size();) {
        const std::uint32_t length = std::uint32_t(file[i]) << 24 | file[i + 1] << 16 | file[i + 2] << 8 | file[i + 3];
        if (std::memcmp(&file[i + 4], "IDAT", 4) == 0) stream.insert(stream.end(), &file[i + 8], &file[i + 8] + length);
        i += 12 + length;
    }
    std::vector<std::uint8_t> rows(1 << 24);
    uLongf size = uLongf(rows.size());
    if (uncompress(rows.data(), &size, stream.data(), uLong(stream.size())) != Z_OK) return {};
    std::vector<int> types;
    for (std::size_t at = 0; at < size; at += rowBytes + 1) types.push_back(rows[at]);
    return types;
}

// A picture where different rows favour different filters: flat, noisy,
// graded across and graded down.
Picture mixedPicture(std::uint32_t w, std::uint32_t h, bool alpha) {
    Picture p = makeGradient(w, h, alpha);
    std::uint32_t seed = 7;
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* row = p.row(y);
        for (std::uint32_t x = 0; x < 3 * w; ++x) {
            seed = seed * 1103515245 + 12345;
            switch (y / 8 % 4) {
            case 0: row[x] = 200; break;
            case 1: row[x] = std::uint8_t(seed >> 24); break;
            case 2: row[x] = std::uint8_t(x); break;
            default: row[x] = std::uint8_t(y * 3 + x % 3); break;
            }
        }
    }
    return p;
}

}  // namespace

class PngLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(PngLayout, ReadsLikeLibpng) {
    const Layout l = GetParam();
    const std::vector<std::uint8_t> file = libpngWrite(l, 13, 11);
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint8_t> reference;
    ASSERT_TRUE(libpngRead(file, w, h, reference));
    Picture p;
    ASSERT_TRUE(loadFromMemory(p, file.data(), file.size(), Format::Png)) << p.lastError();
    EXPECT_TRUE(matchesRgba(p, reference, 0));
    const int bpp = l.colourType == 3 ? (l.depth == 2 ? 8 : l.depth) : l.colourType & 2 ? 24 : 8;
    EXPECT_EQ(p.bpp(), bpp);
    EXPECT_EQ(p.hasAlpha(), l.transparency || l.colourType >= 4);
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, PngLayout, ::testing::ValuesIn(layouts()),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

TEST(PngPieces, ReadAlikeInLibpng) {
    for (const bool alpha : {false, true})
        for (const auto& [w, h] : {std::pair{1u, 1u}, {2u, 3u}, {37u, 23u}, {300u, 64u}}) {
            const Picture source = mixedPicture(w, h, alpha);
            std::vector<std::uint8_t> piece;
            qelvar::kit::Error error;
            ASSERT_TRUE(encode(source, piece, Format::Png, error)) << error.detail;
            std::uint32_t rw = 0, rh = 0;
            std::vector<std::uint8_t> reference;
            ASSERT_TRUE(libpngRead(piece, rw, rh, reference)) << w << "x" << h;
            EXPECT_TRUE(matchesRgba(source, reference, 0)) << w << "x" << h << (alpha ? " with alpha" : "");
        }
}

// The picture as libpng writes it with every filter allowed, its own choice
// row by row. Nothing that changes after setjmp lives in this frame.
bool writeWithLibpng(const Picture& source, bool alpha, Buffer& theirs) {
    std::vector<std::uint8_t> rgba;
    source.toRgba(rgba);
    const std::size_t channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> rows(std::size_t(source.width()) * source.height() * channels);
    for (std::size_t i = 0, n = std::size_t(source.width()) * source.height(); i < n; ++i)
        std::copy_n(&rgba[i * 4], channels, &rows[i * channels]);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &theirs, appendBytes, noFlush);
    png_set_IHDR(png, info, source.width(), source.height(), 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < source.height(); ++y)
        png_write_row(png, &rows[std::size_t(y) * source.width() * channels]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

TEST(PngPieces, RowsAreFilteredAsLibpngChooses) {
    for (const bool alpha : {false, true}) {
        const Picture source = mixedPicture(97, 64, alpha);
        std::vector<std::uint8_t> ours;
        qelvar::kit::Error error;
        ASSERT_TRUE(encode(source, ours, Format::Png, error)) << error.detail;

        Buffer theirs;
        ASSERT_TRUE(writeWithLibpng(source, alpha, theirs));

        const std::size_t rowBytes = source.width() * (alpha ? 4 : 3);
        const std::vector<int> expected = filterTypes(theirs.bytes, rowBytes);
        ASSERT_EQ(expected.size(), source.height());
        EXPECT_EQ(filterTypes(ours, rowBytes), expected);
        EXPECT_GT(std::set<int>(expected.begin(), expected.end()).size(), 2u)
            << "the picture exercises several filters";
    }
}
