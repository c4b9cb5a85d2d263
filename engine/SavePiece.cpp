#include "engine/SavePiece.h"

#include "engine/kit/Files.h"
#include "engine/kit/Io.h"

#include <cstdint>
#include <vector>

namespace qelvar {

// A 24-bit picture is encoded straight from its rows; a palette picture's
// strip alone is widened first, which keeps even pictures too large to widen
// whole within the kit's cap.
namespace {

// The piece's file in bytes, and then wherever `write` puts them.
template <typename Write>
PieceResult encodePiece(const kit::Picture& picture, const kit::Box& box, float quality, kit::Format format,
                        Write&& write) noexcept {
    PieceResult result;
    try {
        std::vector<std::uint8_t> bytes;
        kit::PictureView view = picture.view(box);
        kit::Picture strip;
        if (picture.bpp() != 24) {
            if (!strip.create(view.width, view.height, 24, picture.hasAlpha())) {
                result.error = Failure::of(strip.error());
                return result;
            }
            for (std::uint32_t y = 0; y < view.height; ++y) {
                std::uint8_t* rgb = strip.row(y);
                std::uint8_t* alpha = strip.alphaRow(y);
                for (std::uint32_t x = 0; x < view.width; ++x) {
                    const kit::Rgba c = view.pixel(x, y);
                    rgb[3 * x] = c.r;
                    rgb[3 * x + 1] = c.g;
                    rgb[3 * x + 2] = c.b;
                    if (alpha) alpha[x] = c.a;
                }
            }
            strip.setResolution(picture.xDpi(), picture.yDpi());
            view = strip.view();
        }
        view.quality = quality;
        kit::Error error;
        result.saved = kit::encodeView(view, format, bytes, error);
        strip.destroy();
        if (result.saved) result.saved = write(bytes, error);
        if (!result.saved) result.error = Failure::of(error);
    } catch (...) {
        result.saved = false;
        result.error = Failure::of(std::current_exception());
    }
    return result;
}

}  // namespace

PieceResult savePiece(const kit::Picture& picture, const kit::Box& box, float quality, kit::Format format,
                      const std::string& path) noexcept {
    return encodePiece(picture, box, quality, format, [&](const std::vector<std::uint8_t>& bytes, kit::Error& error) {
        return kit::writeFileAtomically(path, bytes, error);
    });
}

PieceResult savePieceAside(const kit::Picture& picture, const kit::Box& box, float quality, kit::Format format,
                           const std::string& beside, kit::AsideFile& aside) noexcept {
    return encodePiece(picture, box, quality, format, [&](const std::vector<std::uint8_t>& bytes, kit::Error& error) {
        return kit::writeTemporaryFile(beside, bytes, aside, error);
    });
}

}  // namespace qelvar
