// A large file is read only as far as its picture goes: a gigabyte that is
// no picture, or a small picture followed by a gigabyte of anything, costs a
// few megabytes. The files are sparse, so they cost the disk nothing either.
#include "ByteBuilder.h"
#include "CodecTestUtils.h"
#include "RefuseAllocations.h"
#include "TestUtils.h"
#include "engine/kit/Io.h"
#include "engine/kit/PictureExtent.h"
#include "engine/kit/codecs/Codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <unistd.h>

namespace qelvar::test {
namespace {

using kit::ErrorCode;
using kit::Format;

constexpr off_t kGiB = off_t(1) << 30;

// `bytes`, then zeros up to a gigabyte.
std::string writeWithTail(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = tempPath(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    EXPECT_EQ(::ftruncate(fd, kGiB), 0);
    ::close(fd);
    return path;
}

// Well under the gigabyte, well over what the pictures and a file's start need.
constexpr std::size_t kAllocationLimit = std::size_t(64) << 20;

TEST(LargeFileRead, AGigabyteThatIsNoPictureIsRefusedUnread) {
    const std::string path = writeWithTail("zeros.jpg", {});
    RefuseAllocationsAbove limit(kAllocationLimit);
    kit::Picture p;
    EXPECT_FALSE(load(p, path));
    EXPECT_EQ(p.error().code, ErrorCode::NotThisFormat) << p.lastError();
    EXPECT_EQ(p.lastError(), "Decode: Unknown or wrong format");
    std::remove(path.c_str());
}

TEST(LargeFileRead, APictureWithAHugeTailCostsOnlyThePicture) {
    const kit::Picture source = makeGradient(64, 48);
    for (const Format format : {Format::Jpg, Format::Png, Format::Gif, Format::Webp, Format::Jp2}) {
        SCOPED_TRACE(int(format));
        std::vector<std::uint8_t> bytes;
        kit::Error error;
        ASSERT_TRUE(encode(source, bytes, format, error)) << error.detail;
        const std::string path = writeWithTail("tail", bytes);
        kit::Picture decoded, expected;
        ASSERT_TRUE(loadFromMemory(expected, bytes.data(), bytes.size()));
        {
            RefuseAllocationsAbove limit(kAllocationLimit);
            EXPECT_TRUE(load(decoded, path)) << decoded.lastError();
        }
        EXPECT_TRUE(maxDifferenceAtMost(expected, decoded, 0));
        std::remove(path.c_str());
    }
}

// The gray level both hand-written pictures below give pixel (x, y).
std::uint8_t grayAt(std::uint32_t x, std::uint32_t y) { return std::uint8_t((x * 7 + y * 3) & 0xFF); }

// A gray TIFF, uncompressed, in one strip or in square tiles of `tile`
// pixels: written by hand, as the kit writes no TIFF. With oneTile, every
// tile is the same deflated one (pixel (x, y) is grayAt(x % tile, y % tile)),
// so that a picture of any size takes a few kilobytes.
std::vector<std::uint8_t> grayTiff(std::uint32_t w, std::uint32_t h, std::uint32_t tile = 0, bool oneTile = false) {
    const std::uint32_t across = tile ? (w + tile - 1) / tile : 1, down = tile ? (h + tile - 1) / tile : 1;
    const std::uint32_t blocks = across * down;
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t ty = 0; ty < (oneTile ? 1 : down); ++ty)
        for (std::uint32_t tx = 0; tx < (oneTile ? 1 : across); ++tx)
            for (std::uint32_t y = ty * tile; y < (tile ? (ty + 1) * tile : h); ++y)
                for (std::uint32_t x = tx * tile; x < (tile ? (tx + 1) * tile : w); ++x)
                    pixels.push_back(oneTile || (x < w && y < h) ? grayAt(x, y) : 0);
    if (oneTile) {
        std::vector<std::uint8_t> deflated(compressBound(uLong(pixels.size())));
        uLongf size = uLongf(deflated.size());
        EXPECT_EQ(compress2(deflated.data(), &size, pixels.data(), uLong(pixels.size()), 9), Z_OK);
        deflated.resize(size);
        pixels = std::move(deflated);
    }
    const std::uint32_t blockBytes = tile && !oneTile ? tile * tile : std::uint32_t(pixels.size());
    const std::uint32_t entries = tile ? 9 : 8, ifdSize = 2 + entries * 12 + 4;
    const std::uint32_t offsetsAt = 8 + ifdSize, countsAt = offsetsAt + 4 * blocks;
    const std::uint32_t pixelsAt = tile ? countsAt + 4 * blocks : 8 + ifdSize;
    Bytes b;
    b.u8('I').u8('I').u16le(42).u32le(8).u16le(entries);
    const auto entry = [&](unsigned tag, unsigned type, std::uint32_t value, std::uint32_t count = 1) {
        b.u16le(tag).u16le(type).u32le(count);
        type == 3 ? b.u16le(value).u16le(0) : b.u32le(value);
    };
    entry(256, 4, w);                // width
    entry(257, 4, h);                // height
    entry(258, 3, 8);                // bits per sample
    entry(259, 3, oneTile ? 8 : 1);  // deflated, or not compressed
    entry(262, 3, 1);                // black is zero
    if (tile) {
        entry(322, 4, tile);               // tile width
        entry(323, 4, tile);               // tile length
        entry(324, 4, offsetsAt, blocks);  // where the tiles are
        entry(325, 4, countsAt, blocks);   // and their sizes
    } else {
        entry(273, 4, pixelsAt);  // the strip's offset
        entry(278, 4, h);         // one strip
        entry(279, 4, w * h);     // its size
    }
    b.u32le(0);
    if (tile) {
        for (std::uint32_t i = 0; i < blocks; ++i) b.u32le(pixelsAt + (oneTile ? 0 : i * blockBytes));
        for (std::uint32_t i = 0; i < blocks; ++i) b.u32le(blockBytes);
    }
    return b.append(pixels).bytes();
}

// A one-image GIF in a gray table, its LZW data plain codes, one a pixel: a
// clear code comes before the table would widen them.
std::vector<std::uint8_t> grayGif(std::uint32_t w, std::uint32_t h) {
    Bytes b;
    b.text("GIF89a").u16le(w).u16le(h).u8(0xF7).u8(0).u8(0);
    for (unsigned i = 0; i < 256; ++i) b.u8(i).u8(i).u8(i);
    b.u8(0x2C).u16le(0).u16le(0).u16le(w).u16le(h).u8(0).u8(8);
    std::vector<std::uint8_t> data;
    std::uint32_t bits = 0, count = 0;
    const auto code = [&](unsigned c) {
        bits |= c << count;
        for (count += 9; count >= 8; count -= 8, bits >>= 8) data.push_back(std::uint8_t(bits));
    };
    std::uint64_t n = 0;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x, ++n) {
            if (n % 254 == 0) code(256);
            code(grayAt(x, y));
        }
    code(257);
    if (count) data.push_back(std::uint8_t(bits));
    for (std::size_t i = 0; i < data.size(); i += 255) {
        const std::size_t k = std::min<std::size_t>(255, data.size() - i);
        b.u8(unsigned(k));
        b.bytes().insert(b.bytes().end(), data.begin() + long(i), data.begin() + long(i + k));
    }
    b.u8(0).u8(0x3B);
    return b.bytes();
}

// Takes a streamed picture's rows and holds them against the picture read
// whole.
class CompareRows : public kit::RowStream {
public:
    explicit CompareRows(const kit::Picture& expected) : m_expected(expected) {}
    Answer begin(const Layout& layout) override {
        m_rowBytes = (std::size_t(layout.width) * std::size_t(layout.bpp) + 7) / 8;
        return Answer::Stream;
    }
    bool row(std::uint32_t y, const kit::PictureView& row) override {
        ++rows;
        if (y >= m_expected.height() || std::memcmp(row.pixels, m_expected.row(y), m_rowBytes) != 0) ++mismatches;
        return true;
    }
    std::uint32_t rows = 0, mismatches = 0;

private:
    const kit::Picture& m_expected;
    std::size_t m_rowBytes = 0;
};

using DecodeInput = bool (*)(kit::ByteInput&, kit::Picture&, kit::ShrinkRequest*, kit::Error&);

struct LargeStreamedFile {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint32_t height;
    DecodeInput decode;
};

// The rows of a 24-bit picture as 8-bit planes, each run of like bytes in
// PCX's RLE.
std::vector<std::uint8_t> rgbPcx(const kit::Picture& picture) {
    const std::uint32_t w = picture.width(), h = picture.height();
    Bytes b;
    b.u8(0x0A).u8(5).u8(1).u8(8).u16le(0).u16le(0).u16le(w - 1).u16le(h - 1).u16le(72).u16le(72);
    b.fill(49, 0).u8(3).u16le(w).fill(128 - 68, 0);
    for (std::uint32_t y = 0; y < h; ++y)
        for (unsigned c = 0; c < 3; ++c)
            for (std::uint32_t x = 0; x < w;) {
                const std::uint8_t v = picture.row(y)[3 * x + c];
                std::uint32_t n = 1;
                while (n < 63 && x + n < w && picture.row(y)[3 * (x + n) + c] == v) ++n;
                if (n > 1 || v >= 0xC0) b.u8(0xC0 | n);
                b.u8(v);
                x += n;
            }
    return b.bytes();
}

std::vector<LargeStreamedFile> largeStreamedFiles() {
    // Each file is larger than the size read whole.
    const kit::Picture colour = makeGradient(2400, 2400);
    std::vector<LargeStreamedFile> files;
    for (const auto& [name, format] : {std::pair{"large.bmp", Format::Bmp}, std::pair{"large.ppm", Format::Pnm}}) {
        std::vector<std::uint8_t> bytes;
        kit::Error error;
        if (format == Format::Pnm) {
            const std::string header = "P6\n2400 2400\n255\n";
            const std::size_t rowBytes = 3 * std::size_t(colour.width());
            bytes.resize(header.size() + rowBytes * colour.height());
            std::memcpy(bytes.data(), header.data(), header.size());
            for (std::uint32_t y = 0; y < colour.height(); ++y)
                std::memcpy(bytes.data() + header.size() + y * rowBytes, colour.row(y), rowBytes);
        } else {
            EXPECT_TRUE(encode(colour, bytes, format, error)) << error.detail;
        }
        files.push_back({name, std::move(bytes), colour.height(),
                         format == Format::Pnm ? kit::decodePnmInput : kit::decodeBmpInput});
    }
    files.push_back({"large.tif", grayTiff(4200, 4200), 4200, kit::decodeTiffInput});
    // Stored bottom-up, as TGA files mostly are, raw and in RLE.
    files.push_back({"large.tga", tgaFile(colour, false, false), 2400, kit::decodeTgaInput});
    files.push_back({"large-rle.tga", tgaFile(colour, false, true), 2400, kit::decodeTgaInput});
    files.push_back({"large.pcx", rgbPcx(colour), 2400, kit::decodePcxInput});
    Bytes ras;
    ras.u32be(0x59A66A95).u32be(2400).u32be(2400).u32be(24).u32be(0).u32be(1).u32be(0).u32be(0);
    for (std::uint32_t y = 0; y < 2400; ++y)
        for (std::uint32_t x = 0; x < 2400; ++x) {
            const std::uint8_t* p = colour.row(y) + 3 * x;
            ras.u8(p[2]).u8(p[1]).u8(p[0]);
        }
    files.push_back({"large.ras", ras.bytes(), 2400, kit::decodeRasInput});
    Bytes wbmp;
    wbmp.u8(0).u8(0).u8(0x80 | (12000 >> 7)).u8(12000 & 0x7F).u8(0x80 | (12000 >> 7)).u8(12000 & 0x7F);
    for (std::uint32_t y = 0; y < 12000; ++y)
        for (std::uint32_t x = 0; x < 1500; ++x) wbmp.u8((x * 7 + y * 3) & 0xFF);
    files.push_back({"large.wbmp", wbmp.bytes(), 12000, kit::decodeWbmpInput});
    Bytes pgx;
    pgx.text("PG ML + 12 3000 3000\n");
    for (std::uint32_t y = 0; y < 3000; ++y)
        for (std::uint32_t x = 0; x < 3000; ++x) pgx.u16be((x * 5 + y * 3) & 0xFFF);
    files.push_back({"large.pgx", pgx.bytes(), 3000, kit::decodePgxInput});
    files.push_back({"large.gif", grayGif(4000, 4000), 4000, kit::decodeGifInput});
    files.push_back({"large-tiled.tif", grayTiff(4200, 4200, 256), 4200, kit::decodeTiffInput});
    for (const LargeStreamedFile& file : files) EXPECT_GT(file.bytes.size(), kit::kReadWholeBytes) << file.name;
    return files;
}

// A picture whose rows stream is read in blocks whatever its file's size,
// and whatever its rows' order in the file: its rows are the whole decode's,
// and no allocation near the file's size is made for them.
TEST(LargeFileRead, StreamedPicturesAreReadInBlocks) {
    for (const LargeStreamedFile& file : largeStreamedFiles()) {
        SCOPED_TRACE(file.name);
        const std::string path = tempPath(file.name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.bytes.data()), std::streamsize(file.bytes.size()));
        kit::Picture whole, streamed;
        ASSERT_TRUE(loadFromMemory(whole, file.bytes.data(), file.bytes.size())) << whole.lastError();
        CompareRows rows(whole);
        kit::ShrinkRequest request;
        request.stream = &rows;
        {
            RefuseAllocationsAbove limit(std::size_t(4) << 20);
            EXPECT_TRUE(load(streamed, path, request)) << streamed.lastError();
        }
        EXPECT_TRUE(request.streamed);
        EXPECT_EQ(rows.rows, file.height);
        EXPECT_EQ(rows.mismatches, 0u);
        std::remove(path.c_str());
    }
}

// A tiled TIFF over the cap, which could never be held whole, streams its
// rows under a small allocation limit, each as its tiles give it.
TEST(LargeFileRead, ATiledTiffOverTheCapStreams) {
    constexpr std::uint32_t kTile = 256;
    const std::uint32_t width = 17 * 1024, height = std::uint32_t(kit::kMaxPixelBytes / width) + kTile + 7;
    const std::vector<std::uint8_t> bytes = grayTiff(width, height, kTile, true);
    const std::string path = tempPath("over-the-cap.tif");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    kit::Picture expected;  // one row of tiles, which every row of tiles repeats
    ASSERT_TRUE(expected.create(width, kTile, 8));
    for (std::uint32_t y = 0; y < kTile; ++y)
        for (std::uint32_t x = 0; x < width; ++x) expected.row(y)[x] = grayAt(x % kTile, y);
    struct Repeat : CompareRows {
        using CompareRows::CompareRows;
        bool row(std::uint32_t y, const kit::PictureView& row) override { return CompareRows::row(y % kTile, row); }
    } rows(expected);
    kit::ShrinkRequest request;
    request.stream = &rows;
    kit::Picture streamed;
    {
        RefuseAllocationsAbove limit(std::size_t(8) << 20);
        EXPECT_TRUE(load(streamed, path, request)) << streamed.lastError();
    }
    EXPECT_TRUE(request.streamed);
    EXPECT_EQ(rows.rows, height);
    EXPECT_EQ(rows.mismatches, 0u);
    std::remove(path.c_str());
}

// A file that holds less than it said when opened (cut short under the run)
// fails as truncated, never reads past what there is.
class ShrunkInput final : public kit::ByteInput {
public:
    explicit ShrunkInput(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}
    std::uint64_t size() const override { return m_bytes.size(); }
    std::size_t read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
        const std::size_t left = m_bytes.size() / 2;
        if (offset >= left) return 0;
        n = std::min<std::size_t>(n, left - std::size_t(offset));
        std::memcpy(dst, m_bytes.data() + offset, n);
        return n;
    }

private:
    const std::vector<std::uint8_t>& m_bytes;
};

TEST(LargeFileRead, AFileCutShortUnderTheReadFails) {
    for (const LargeStreamedFile& file : largeStreamedFiles()) {
        SCOPED_TRACE(file.name);
        ShrunkInput input(file.bytes);
        kit::Picture picture;
        kit::Error error;
        EXPECT_FALSE(file.decode(input, picture, nullptr, error));
        EXPECT_TRUE(error.code == ErrorCode::Truncated || error.code == ErrorCode::Corrupt) << error.detail;
    }
}

// Counts the bytes a decoder reads.
class CountingInput final : public kit::ByteInput {
public:
    explicit CountingInput(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes.data(), bytes.size()) {}
    std::uint64_t size() const override { return m_bytes.size(); }
    std::size_t read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
        const std::size_t got = m_bytes.read(offset, dst, n);
        bytesRead += got;
        return got;
    }
    std::uint64_t bytesRead = 0;

private:
    kit::MemoryInput m_bytes;
};

class WantNoRows final : public kit::RowStream {
public:
    Answer begin(const Layout&) override { return Answer::Stop; }
    bool row(std::uint32_t, const kit::PictureView&) override {
        ++rows;
        return false;
    }
    int rows = 0;
};

// A load whose stream wants none of the picture's rows (it will be cut
// later, as its rows come) ends once the size is known: the rows are neither
// read nor decoded. (A GIF's records are walked through once first, to know
// whether a later image is drawn over the first: its data is read, not
// decoded.)
TEST(LargeFileRead, AStreamThatWantsNoRowsCostsNoReadOfThem) {
    for (const LargeStreamedFile& file : largeStreamedFiles()) {
        SCOPED_TRACE(file.name);
        CountingInput input(file.bytes);
        WantNoRows stream;
        kit::ShrinkRequest request;
        request.stream = &stream;
        kit::Picture picture;
        kit::Error error;
        EXPECT_TRUE(file.decode(input, picture, &request, error)) << error.detail;
        EXPECT_TRUE(request.streamed);
        EXPECT_EQ(stream.rows, 0);
        const std::uint64_t walked = std::string(file.name) == "large.gif" ? file.bytes.size() : 0;
        EXPECT_LT(input.bytesRead, walked + (std::uint64_t(2) << 20));
    }
}

}  // namespace
}  // namespace qelvar::test
