/*
 * Reads a Qt resource into a kit picture, and from it either gives the picture's size or draws it;
 * each call decodes the resource anew and keeps nothing afterwards.
 */
#include "ui/ResourcePicture.h"

#include "engine/kit/Io.h"
#include "ui/PictureImage.h"

#include <QFile>
#include <QPainter>

namespace qelvar::ui {

bool loadResourcePicture(kit::Picture& picture, const QString& path) {
    QFile file(path);
    QByteArray bytes;
    // A resource that cannot be opened leaves the bytes empty, and the kit is then given
    // Format::Unknown; any bytes that were read are always handed over as JPEG.
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    return qelvar::kit::loadFromMemory(picture, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                       std::size_t(bytes.size()),
                                       bytes.isEmpty() ? kit::Format::Unknown : kit::Format::Jpg);
}

// A default QSize is invalid, which is how a caller tells a picture that did not load.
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
