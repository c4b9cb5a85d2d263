#include "engine/kit/Orientation.h"

#include "engine/kit/rows/PackedPixels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace qelvar::kit {

namespace {

// Every orientation maps output pixel (x, y) to source pixel
// origin + x · alongRow + y · acrossRows, each step -1, 0 or +1 in x and y.
struct Step {
    int dx, dy;
};
struct SourceMap {
    std::int64_t x0, y0;
    Step alongRow, acrossRows;
};

SourceMap sourceMapFor(Orientation orientation, std::uint32_t w, std::uint32_t h) {
    const std::int64_t right = std::int64_t(w) - 1, bottom = std::int64_t(h) - 1;
    switch (orientation) {
    case Orientation::MirrorLeftRight: return {right, 0, {-1, 0}, {0, 1}};
    case Orientation::Rotate180: return {right, bottom, {-1, 0}, {0, -1}};
    case Orientation::MirrorTopBottom: return {0, bottom, {1, 0}, {0, -1}};
    case Orientation::Transpose: return {0, 0, {0, 1}, {1, 0}};
    case Orientation::RotateClockwise: return {0, bottom, {0, -1}, {1, 0}};
    case Orientation::Transverse: return {right, bottom, {0, -1}, {-1, 0}};
    case Orientation::RotateAnticlockwise: return {right, 0, {0, 1}, {-1, 0}};
    default: return {0, 0, {1, 0}, {0, 1}};
    }
}

// Calls copyRun(x, y, count, sx, sy) for runs of output row y from column x,
// whose source starts at (sx, sy) and walks alongRow. The runs go tile by
// tile: a quarter turn reads a source column for each output row, and within
// a tile those columns stay in cache from one row to the next.
template <typename CopyRun>
void forEachRun(const SourceMap& map, std::uint32_t width, std::uint32_t height, CopyRun copyRun) {
    constexpr std::uint32_t kTile = 64;
    for (std::uint32_t top = 0; top < height; top += kTile) {
        const std::uint32_t bottom = std::min(height, top + kTile);
        for (std::uint32_t left = 0; left < width; left += kTile) {
            const std::uint32_t count = std::min(width - left, kTile);
            for (std::uint32_t y = top; y < bottom; ++y) {
                const std::int64_t sx =
                    map.x0 + std::int64_t(left) * map.alongRow.dx + std::int64_t(y) * map.acrossRows.dx;
                const std::int64_t sy =
                    map.y0 + std::int64_t(left) * map.alongRow.dy + std::int64_t(y) * map.acrossRows.dy;
                copyRun(left, y, count, std::uint32_t(sx), std::uint32_t(sy));
            }
        }
    }
}

// Copies whole pixels of bytesPerPixel bytes, a constant so that each copy is
// a few moves and not a call. Offsets, not pointers, walk the source: a run
// going up or left would step a pointer out of the buffer.
template <unsigned bytesPerPixel>
void copyBytes(const SourceMap& map, const std::uint8_t* source, std::size_t sourceStride, std::uint8_t* target,
               std::size_t targetStride, std::uint32_t width, std::uint32_t height) {
    const std::ptrdiff_t step = std::ptrdiff_t(map.alongRow.dx) * bytesPerPixel +
                                std::ptrdiff_t(map.alongRow.dy) * std::ptrdiff_t(sourceStride);
    forEachRun(map, width, height,
               [&](std::uint32_t x, std::uint32_t y, std::uint32_t count, std::uint32_t sx, std::uint32_t sy) {
                   std::ptrdiff_t from =
                       std::ptrdiff_t(sy) * std::ptrdiff_t(sourceStride) + std::ptrdiff_t(sx) * bytesPerPixel;
                   std::uint8_t* to = target + std::size_t(y) * targetStride + std::size_t(x) * bytesPerPixel;
                   for (std::uint32_t i = 0; i < count; ++i, from += step, to += bytesPerPixel)
                       std::memcpy(to, source + from, bytesPerPixel);
               });
}

}  // namespace

bool applyOrientation(Picture& picture, int orientation, Error& error) {
    if (orientation <= 1 || orientation > 8 || !picture.isValid()) return true;
    const bool swapsSides = orientation >= 5;
    const std::uint32_t w = picture.width(), h = picture.height();
    Picture turned;
    if (!turned.create(swapsSides ? h : w, swapsSides ? w : h, picture.bpp(), picture.hasAlpha())) {
        error = turned.error();
        return false;
    }
    if (picture.bpp() < 24) turned.setPalette(picture.palette());
    const SourceMap map = sourceMapFor(Orientation(orientation), w, h);
    const int bpp = picture.bpp();
    if (bpp == 24) {
        copyBytes<3>(map, picture.row(0), picture.stride(), turned.row(0), turned.stride(), turned.width(),
                     turned.height());
    } else if (bpp == 8) {
        copyBytes<1>(map, picture.row(0), picture.stride(), turned.row(0), turned.stride(), turned.width(),
                     turned.height());
    } else {
        forEachRun(map, turned.width(), turned.height(),
                   [&](std::uint32_t x, std::uint32_t y, std::uint32_t count, std::uint32_t sx, std::uint32_t sy) {
                       for (std::uint32_t i = 0; i < count; ++i) {
                           const auto fromX = std::uint32_t(std::int64_t(sx) + std::int64_t(i) * map.alongRow.dx);
                           const auto fromY = std::uint32_t(std::int64_t(sy) + std::int64_t(i) * map.alongRow.dy);
                           setIndex(turned.row(y), x + i, bpp, getIndex(picture.row(fromY), fromX, bpp));
                       }
                   });
    }
    if (picture.hasAlpha())
        copyBytes<1>(map, picture.alphaRow(0), w, turned.alphaRow(0), turned.width(), turned.width(), turned.height());
    turned.setQuality(picture.quality());
    turned.copyMetadataFrom(picture);
    if (swapsSides)
        turned.setResolution(picture.yDpi(), picture.xDpi());
    else
        turned.setResolution(picture.xDpi(), picture.yDpi());
    picture = std::move(turned);
    return true;
}

Orientation orientationOfRotateThenMirror(int quarterTurns, int mirrorMode) {
    // Anticlockwise quarter turns 0-3, then the mirror, as one EXIF value:
    // rows are the turn, columns no mirror / top-bottom / left-right.
    static constexpr Orientation kTable[4][3] = {
        {Orientation::Normal, Orientation::MirrorTopBottom, Orientation::MirrorLeftRight},
        {Orientation::RotateAnticlockwise, Orientation::Transpose, Orientation::Transverse},
        {Orientation::Rotate180, Orientation::MirrorLeftRight, Orientation::MirrorTopBottom},
        {Orientation::RotateClockwise, Orientation::Transverse, Orientation::Transpose},
    };
    return kTable[quarterTurns & 3][mirrorMode == 0 ? 1 : mirrorMode == 1 ? 2 : 0];
}

}  // namespace qelvar::kit
