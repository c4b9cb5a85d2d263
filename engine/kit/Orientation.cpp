#include "engine/kit/Orientation.h"

#include "engine/kit/PackedPixels.h"

#include <cstring>

namespace qelvar::kit {

namespace {

// Where output pixel (x, y) comes from in a source of w × h.
struct SourceOf {
    int orientation;
    std::uint32_t w, h;
    void operator()(std::uint32_t x, std::uint32_t y, std::uint32_t& sx, std::uint32_t& sy) const {
        switch (Orientation(orientation)) {
        case Orientation::MirrorLeftRight: sx = w - 1 - x, sy = y; break;
        case Orientation::Rotate180: sx = w - 1 - x, sy = h - 1 - y; break;
        case Orientation::MirrorTopBottom: sx = x, sy = h - 1 - y; break;
        case Orientation::Transpose: sx = y, sy = x; break;
        case Orientation::RotateClockwise: sx = y, sy = h - 1 - x; break;
        case Orientation::Transverse: sx = w - 1 - y, sy = h - 1 - x; break;
        case Orientation::RotateAnticlockwise: sx = w - 1 - y, sy = x; break;
        default: sx = x, sy = y; break;
        }
    }
};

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
    const SourceOf sourceOf{orientation, w, h};
    const int bpp = picture.bpp();
    for (std::uint32_t y = 0; y < turned.height(); ++y) {
        std::uint8_t* dst = turned.row(y);
        std::uint8_t* dstAlpha = turned.alphaRow(y);
        for (std::uint32_t x = 0; x < turned.width(); ++x) {
            std::uint32_t sx, sy;
            sourceOf(x, y, sx, sy);
            if (bpp == 24)
                std::memcpy(dst + 3 * std::size_t(x), picture.row(sy) + 3 * std::size_t(sx), 3);
            else
                setIndex(dst, x, bpp, getIndex(picture.row(sy), sx, bpp));
            if (dstAlpha) dstAlpha[x] = picture.alphaRow(sy)[sx];
        }
    }
    turned.setQuality(picture.quality());
    if (const auto* icc = picture.iccProfile()) turned.setIccProfile(icc->data(), icc->size());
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
