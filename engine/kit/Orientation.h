// Turning a picture upright: the eight orientations that EXIF names (and that
// HEIF's rotation and mirror properties amount to) applied to the pixels, so
// that everything after loading sees the picture as viewers show it.
#pragma once

#include "engine/kit/Picture.h"

namespace qelvar::kit {

// EXIF orientation values: what must be done to the stored pixels to show them.
enum class Orientation : int {
    Normal = 1,
    MirrorLeftRight = 2,
    Rotate180 = 3,
    MirrorTopBottom = 4,
    Transpose = 5,        // mirrored along the top-left to bottom-right diagonal
    RotateClockwise = 6,  // 90 degrees
    Transverse = 7,       // mirrored along the other diagonal
    RotateAnticlockwise = 8,
};

// Applies the orientation; values outside 1-8 (as damaged tags hold) and 1
// itself leave the picture as it is. False only when memory is refused, and
// then the picture is unchanged.
bool applyOrientation(Picture& picture, int orientation, Error& error);

// The orientation of a HEIF image: turned anticlockwise by quarterTurns × 90
// degrees first, then mirrored (mirrorMode 0: top and bottom exchanged,
// 1: left and right exchanged, -1: no mirror).
Orientation orientationOfRotateThenMirror(int quarterTurns, int mirrorMode);

}  // namespace qelvar::kit
