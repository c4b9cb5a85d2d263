#include "ui/ResourcePicture.h"

#include "ui/PictureImage.h"

#include <QPainter>

namespace qelvar::ui {

QSize resourcePictureSize(const QString& path) {
    kit::Picture picture;
    if (!loadResourcePicture(picture, path)) return {};
    return {int(picture.width()), int(picture.height())};
}

bool drawResourcePicture(QPainter& painter, const QRect& target, const QString& path) {
    kit::Picture picture;
    if (!loadResourcePicture(picture, path)) return false;
    painter.drawImage(target, toQImage(picture));
    return true;
}

}  // namespace qelvar::ui
