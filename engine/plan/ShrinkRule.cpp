#include "engine/plan/ShrinkRule.h"

#include <algorithm>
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
    if (newWidth > w || newHeight > h || job.shrinkSize < 1) return {width, height};
    // A side the proportion takes below one pixel (40 x 30 to width 1) keeps
    // one: the size asked for is still met.
    return {std::uint32_t(std::max(newWidth, 1.0)), std::uint32_t(std::max(newHeight, 1.0))};
}

}  // namespace qelvar
