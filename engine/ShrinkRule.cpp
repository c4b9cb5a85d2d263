#include "engine/ShrinkRule.h"

#include <cmath>

namespace qelvar {

bool ApplyShrink(kit::Picture& picture, const CutJob& job) {
    if (!job.shrinkEnabled || !picture.isValid()) return true;
    const PictureSize size = ShrunkSize(job, picture.width(), picture.height());
    if (size.width == picture.width() && size.height == picture.height()) return true;
    return picture.qiShrink(size.width, size.height);
}

PictureSize ShrunkSize(const CutJob& job, std::uint32_t width, std::uint32_t height) {
    if (!job.shrinkEnabled || width == 0 || height == 0) return {width, height};
    const double w = width, h = height;
    double newWidth, newHeight;
    if (job.shrinkBy == ShrinkBy::Width) {
        newWidth = job.shrinkSize;
        newHeight = job.shrinkSize * (h / w);  // the quotient first, then the product
    } else {
        newHeight = job.shrinkSize;
        newWidth = job.shrinkSize * (w / h);
    }
    newWidth = std::trunc(newWidth);
    newHeight = std::trunc(newHeight);
    // The kit never enlarges and refuses an empty side: such sizes leave the picture as it is.
    if (newWidth < 1 || newHeight < 1 || newWidth > w || newHeight > h) return {width, height};
    return {std::uint32_t(newWidth), std::uint32_t(newHeight)};
}

}  // namespace qelvar
