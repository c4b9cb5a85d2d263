// Pixels of a TIFF picture, once libtiff has opened it: where stored pixels
// land (orientation), and our own reader for the sample layouts libtiff's
// RGBA interface does not know.
#pragma once

#include "engine/kit/Picture.h"
#include "engine/kit/rows/RowSink.h"

#include <tiffio.h>

#include <algorithm>
#include <string>

namespace qelvar::kit::tiff {

// No single buffer libtiff or we allocate for one file may exceed this: an
// uncompressed strip of the largest picture within the kit's cap fits, at
// twice its bytes (512 MiB; in a fuzz build, with its low cap, a few MiB).
constexpr tmsize_t kMaxBlockBytes = tmsize_t(2 * kMaxPixelBytes);

// Where a stored pixel lands in the picture as it is meant to be seen.
// Orientations 5 to 8 store the picture on its side: rows become columns.
struct Placement {
    std::uint32_t width = 0, height = 0;  // as seen
    bool transpose = false, flipX = false, flipY = false;

    void place(std::uint32_t storedX, std::uint32_t storedY, std::uint32_t& x, std::uint32_t& y) const {
        x = transpose ? storedY : storedX;
        y = transpose ? storedX : storedY;
        if (flipX) x = width - 1 - x;
        if (flipY) y = height - 1 - y;
    }
};

Placement placementOf(TIFF* tif, std::uint32_t storedWidth, std::uint32_t storedHeight);

// Premultiplied colour back to straight colour.
inline std::uint8_t unpremultiply(unsigned c, unsigned a) {
    if (a == 0) return 0;
    return std::uint8_t(std::min(255u, (c * 255 + a / 2) / a));
}

// Writes a run of stored pixels, row y from column x on, where they belong.
void putRun(Picture& out, const Placement& at, std::uint32_t x, std::uint32_t y, const Rgba* run, std::uint32_t count);

// Gray, palette, RGB and CMYK pictures of any depth and sample format, strips
// or tiles, planes together or apart. False with a reason, or with an empty
// reason when libtiff has reported why. The rows of an upright picture, in
// strips or in tiles, go through shrink (shrunk or streamed) as they are read
// when it asks for it.
bool decodeSamples(TIFF* tif, std::uint16_t photometric, Picture& out, Error& error, ShrinkRequest* shrink);

}  // namespace qelvar::kit::tiff
