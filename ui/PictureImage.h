// The bridge between the kit's pictures and Qt's images, for drawing only.
#pragma once

#include "engine/kit/Picture.h"

#include <QImage>
#include <QString>

namespace qelvar::ui {

// A deep copy of the picture as a 32-bit image (alpha kept); null when empty.
QImage toQImage(const kit::Picture& picture);

// The kit's reading of a Qt resource (":/JPG/129"): false and the kit's
// "Unable to load resource!" when the resource is missing.
bool loadResourcePicture(kit::Picture& picture, const QString& resourcePath);

}  // namespace qelvar::ui
