/*
 * Encodes one piece, either from a JPEG's coefficients or from a box of pixels, and writes the
 * bytes to a temporary file beside the destination. encodePixels widens a picture that is not
 * 24-bit into a 24-bit strip of just the box. It then sets quality, colour reduction and any kept
 * metadata on the view and hands it to the kit's encoder. savePieceToTemporaryFile picks the
 * encoder and turns any failure or exception into a PieceResult.
 */
#include "engine/write/SavePiece.h"

#include "engine/kit/Files.h"
#include "engine/kit/Io.h"
#include "engine/write/LosslessJpeg.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qelvar {

namespace {

// A 24-bit picture is encoded straight from its rows; a palette picture's
// strip alone is widened first, which keeps even pictures too large to widen
// whole within the kit's cap.
bool widenStrip(const kit::PictureView& view, kit::Picture& strip, kit::Error& error) {
    // The strip gets an alpha plane only when the view has one.
    if (!strip.create(view.width, view.height, 24, view.alpha != nullptr)) {
        error = strip.error();
        return false;
    }
    for (std::uint32_t y = 0; y < view.height; ++y) {
        std::uint8_t* rgb = strip.row(y);
        std::uint8_t* alpha = strip.alphaRow(y);
        for (std::uint32_t x = 0; x < view.width; ++x) {
            // Each pixel is read through the view, so the source's bit depth does not matter here.
            const kit::Rgba c = view.pixel(x, y);
            rgb[3 * x] = c.r;
            rgb[3 * x + 1] = c.g;
            rgb[3 * x + 2] = c.b;
            if (alpha) alpha[x] = c.a;
        }
    }
    return true;
}

bool encodePixels(const kit::Picture& picture, const kit::Box& box, const PieceOptions& options,
                  std::vector<std::uint8_t>& bytes, kit::Error& error) {
    kit::PictureView view = picture.view(box);
    kit::Picture strip;
    if (picture.bpp() != 24) {
        if (!widenStrip(view, strip, error)) return false;
        strip.setResolution(picture.xDpi(), picture.yDpi());
        view = strip.view();
    }
    // The job's quality wins; without it, the picture's own quality is used.
    view.quality = options.quality.value_or(picture.quality());
    view.reduceColours = options.reduceGifColours;
    kit::PieceMetadata metadata;
    if (options.keepMetadata) {
        const std::vector<std::uint8_t>* exif = picture.exif();
        const std::vector<std::uint8_t>* xmp = picture.xmp();
        metadata = kit::PieceMetadata::of(exif ? exif->data() : nullptr, exif ? exif->size() : 0,
                                          xmp ? xmp->data() : nullptr, xmp ? xmp->size() : 0, options.keepGps);
        metadata.attach(view);
    }
    const bool encoded = kit::encodeView(view, options.format, bytes, error);
    // The view may point into the strip, so the strip is freed only after encoding.
    strip.destroy();
    return encoded;
}

}  // namespace

PieceResult savePieceToTemporaryFile(const PieceInput& input, const PieceOptions& options, const std::string& beside,
                                     kit::TemporaryFile& aside) noexcept {
    PieceResult result;
    try {
        std::vector<std::uint8_t> bytes;
        kit::Error error;
        // When coefficients are present they are used and the pixels are ignored.
        result.saved = input.coefficients ? EncodeLosslessPiece(*input.coefficients, input.box, options, bytes, error)
                                          : encodePixels(*input.pixels, input.box, options, bytes, error);
        if (result.saved) result.saved = kit::writeTemporaryFile(beside, bytes, aside, error);
        if (!result.saved) result.error = Failure::of(error);
    } catch (...) {
        result.saved = false;
        result.error = Failure::of(std::current_exception());
    }
    return result;
}

}  // namespace qelvar
