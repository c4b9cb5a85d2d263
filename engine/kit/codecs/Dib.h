// The device-independent bitmap inside BMP files and ICO/CUR entries: the
// info header (every size in use), its colour masks and palette, and the
// pixel rows. The BMP and ICO decoders share it.
#pragma once

#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/InputReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelvar::kit::dib {

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kAlphaBitFields = 6,
};

struct Header {
    std::uint32_t headerSize = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool topDown = false;
    int bpp = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t masks[4] = {};  // red, green, blue, alpha of 16- and 32-bit pixels
    std::int32_t xPixelsPerMetre = 0;
    std::int32_t yPixelsPerMetre = 0;
    std::vector<Rgba> palette;
    std::size_t end = 0;  // bytes taken by the header, its masks and its palette
};

// Whether an info header of this size is one the kit reads: with the two
// letters of a BMP file, the mark that the data is one.
bool knownHeaderSize(std::uint32_t size);

// Reads the info header at the start of dib with its masks and palette. A
// palette of default size (2^bpp) is cut where the pixels begin (paletteEnd);
// one of declared size must fit in dib and is refused otherwise.
bool readHeader(ByteSpan dib, std::size_t paletteEnd, Header& header, Error& error);

// Bytes of one stored row: rows are padded to 4 bytes.
std::uint64_t rowBytes(std::uint32_t width, int bpp);

// Decodes the pixel rows into out: 1/4/8-bit palette pictures for palette
// data (2-bit becomes 4-bit), 24-bit RGB otherwise, alpha where the data has
// it. Uncompressed data must be complete; RLE data must reach its end mark or
// fill the picture. Uncompressed 16-, 24- and 32-bit rows are shrunk as they
// are read when shrink asks for it.
bool decodePixels(ByteSpan pixels, const Header& header, Picture& out, Error& error, ShrinkRequest* shrink = nullptr);
// The same from a file read in blocks, from the pixels' start to its end.
bool decodePixels(InputReader& pixels, const Header& header, Picture& out, Error& error,
                  ShrinkRequest* shrink = nullptr);

}  // namespace qelvar::kit::dib
