/*
 * Copies a kit picture row by row into a new RGBA8888 QImage, and returns a null image when the
 * picture is invalid or the image cannot be allocated.
 */
#include "ui/PictureImage.h"

#include <cstring>
#include <vector>

namespace qelvar::ui {

QImage toQImage(const kit::Picture& picture) {
    if (!picture.isValid()) return {};
    QImage image(int(picture.width()), int(picture.height()), QImage::Format_RGBA8888);
    if (image.isNull()) return {};
    std::vector<std::uint8_t> rgba;
    picture.toRgba(rgba);
    const std::size_t rowBytes = std::size_t(picture.width()) * 4;
    // Each row is written through scanLine() rather than assuming that the image's rows lie end to
    // end.
    for (std::uint32_t y = 0; y < picture.height(); ++y)
        std::memcpy(image.scanLine(int(y)), rgba.data() + y * rowBytes, rowBytes);
    return image;
}

}  // namespace qelvar::ui
