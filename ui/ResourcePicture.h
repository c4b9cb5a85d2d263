// The program's own picture, read through the imaging kit for one use and
// never kept: the splash and the Help dialog decode it anew on every paint.
#pragma once

#include "engine/kit/Picture.h"

#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

namespace qelvar::ui {

inline const QString kDefaultPicturePath = QStringLiteral(":/JPG/129");

// The kit's reading of a Qt resource: false and the kit's "Unable to load
// resource!" when the resource is missing.
bool loadResourcePicture(kit::Picture& picture, const QString& path = kDefaultPicturePath);

// The picture's size in pixels; an invalid size when it does not load.
QSize resourcePictureSize(const QString& path = kDefaultPicturePath);

// Draws the picture stretched over target; false, drawing nothing, when it does not load.
bool drawResourcePicture(QPainter& painter, const QRect& target, const QString& path = kDefaultPicturePath);

}  // namespace qelvar::ui
