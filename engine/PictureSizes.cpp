#include "engine/PictureSizes.h"

#include "engine/kit/Io.h"

namespace qelvar {

std::optional<PictureSize> ReadPictureSize(const std::string& path) {
    std::optional<PictureSize> size;
    try {
        kit::Picture tiny;
        const kit::ShrinkTo measure = [&size](std::uint32_t width, std::uint32_t height) {
            size = PictureSize{width, height};
            return kit::ShrinkSize{1, 1};
        };
        if (!kit::load(tiny, path, measure)) return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    return size;
}

}  // namespace qelvar
