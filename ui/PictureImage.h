// The bridge between the kit's pictures and Qt's images, for drawing only.
#pragma once

#include "engine/kit/Picture.h"

#include <QImage>

namespace qelvar::ui {

// A deep copy of the picture as a 32-bit image (alpha kept); null when empty.
QImage toQImage(const kit::Picture& picture);

}  // namespace qelvar::ui
