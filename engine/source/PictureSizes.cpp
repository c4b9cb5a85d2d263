#include "engine/source/PictureSizes.h"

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

bool IsPictureFile(const std::string& path) {
    try {
        kit::Picture tiny;
        if (kit::load(tiny, path, [](std::uint32_t, std::uint32_t) { return kit::ShrinkSize{1, 1}; })) return true;
        const kit::ErrorCode code = tiny.error().code;
        return code != kit::ErrorCode::NotThisFormat && code != kit::ErrorCode::CannotRead;
    } catch (...) {
        return false;
    }
}

}  // namespace qelvar
