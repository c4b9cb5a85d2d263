#include "engine/write/SavePiece.h"

#include "engine/kit/Files.h"
#include "engine/kit/Io.h"
#include "engine/kit/codecs/Exif.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qelvar {

// A 24-bit picture is encoded straight from its rows; a palette picture's
// strip alone is widened first, which keeps even pictures too large to widen
// whole within the kit's cap.
namespace {

// The piece's file in bytes, and then wherever `write` puts them.
template <typename Write>
PieceResult encodePiece(const kit::Picture& picture, const kit::Box& box, float quality, kit::Format format,
                        PieceOptions options, Write&& write) noexcept {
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
        view.reduceColours = options.reduceGifColours;
        std::vector<std::uint8_t> exif;
        std::string xmp;
        if (options.keepMetadata) {
            if (const auto* block = picture.exif()) {
                exif = kit::exifForPieces(block->data(), block->size(), options.keepGps);
                view.exif = exif.empty() ? nullptr : exif.data();
                view.exifSize = exif.size();
            }
            if (const auto* packet = picture.xmp()) {
                xmp = kit::xmpForPieces(std::string(packet->begin(), packet->end()), options.keepGps);
                view.xmp = reinterpret_cast<const std::uint8_t*>(xmp.data());
                view.xmpSize = xmp.size();
            }
        }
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
                      const std::string& path, PieceOptions options) noexcept {
    bool taken = false;
    PieceResult result = encodePiece(
        picture, box, quality, format, options, [&](const std::vector<std::uint8_t>& bytes, kit::Error& error) {
            const bool written = kit::writeFileAtomically(path, bytes, error, options.replace);
            taken = error.code == kit::ErrorCode::NameTaken;
            return written;
        });
    return taken ? SkippedPiece(path) : result;
}

PieceResult SkippedPiece(const std::string& path) {
    PieceResult result;
    result.skipped = true;
    result.outputPath = path;
    return result;
}

PieceResult savePieceAside(const kit::Picture& picture, const kit::Box& box, float quality, kit::Format format,
                           const std::string& beside, kit::AsideFile& aside, PieceOptions options) noexcept {
    return encodePiece(picture, box, quality, format, options,
                       [&](const std::vector<std::uint8_t>& bytes, kit::Error& error) {
                           return kit::writeTemporaryFile(beside, bytes, aside, error);
                       });
}

}  // namespace qelvar
