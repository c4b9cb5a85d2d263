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

namespace {

// Takes the size a decode offers, and stops it there.
class HeaderProbe final : public kit::RowStream {
public:
    Answer begin(const Layout&) override { return Answer::Stop; }
    bool row(std::uint32_t, const kit::PictureView&) override { return false; }
};

}  // namespace

std::optional<PictureHeader> ReadPictureHeader(const std::string& path) {
    try {
        HeaderProbe probe;
        std::optional<PictureSize> size;
        kit::ShrinkRequest request{[&size](std::uint32_t width, std::uint32_t height) {
                                       size = PictureSize{width, height};
                                       return kit::ShrinkSize{width, height};
                                   },
                                   false, &probe, false};
        kit::Picture picture;
        if (!kit::load(picture, path, request) || !size) return std::nullopt;
        return PictureHeader{*size, request.format};
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace qelvar
