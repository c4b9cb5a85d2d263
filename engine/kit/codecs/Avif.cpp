// AVIF over libavif (AV1 through dav1d or libaom). Samples of 10 and 12 bits
// come out of libavif's colour conversion as 16-bit ones and are rounded to 8
// here; the clean aperture, rotation and mirror properties are applied here
// too, as libavif leaves them to its caller.
#include "engine/kit/Orientation.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/IsoBoxes.h"
#include "engine/kit/codecs/DecoderOutput.h"
#include "engine/kit/codecs/SharedLibrary.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <avif/avif.h>

namespace qelvar::kit {

namespace {

struct Libavif {
    SharedLibrary library{QELVAR_AVIF_SONAME};
    QELVAR_SHARED_FUNCTION(library, avifResultToString);
    QELVAR_SHARED_FUNCTION(library, avifCropRectConvertCleanApertureBox);
    QELVAR_SHARED_FUNCTION(library, avifDecoderCreate);
    QELVAR_SHARED_FUNCTION(library, avifDecoderDestroy);
    QELVAR_SHARED_FUNCTION(library, avifDecoderSetIOMemory);
    QELVAR_SHARED_FUNCTION(library, avifDecoderParse);
    QELVAR_SHARED_FUNCTION(library, avifDecoderNextImage);
    QELVAR_SHARED_FUNCTION(library, avifRGBImageSetDefaults);
    QELVAR_SHARED_FUNCTION(library, avifImageYUVToRGB);
};

struct DestroyDecoder {
    void operator()(avifDecoder* decoder) const { sharedTable<Libavif>().avifDecoderDestroy(decoder); }
};
using DecoderPtr = std::unique_ptr<avifDecoder, DestroyDecoder>;

bool fail(Error& error, const char* what, avifResult result) {
    ErrorCode code = ErrorCode::Corrupt;
    switch (result) {
    case AVIF_RESULT_TRUNCATED_DATA: code = ErrorCode::Truncated; break;
    case AVIF_RESULT_OUT_OF_MEMORY: code = ErrorCode::OutOfMemory; break;
    case AVIF_RESULT_NOT_IMPLEMENTED:
    case AVIF_RESULT_NO_CODEC_AVAILABLE: code = ErrorCode::Unsupported; break;
    default: break;
    }
    return error.set(code, std::string("AVIF: ") + what + ": " + sharedTable<Libavif>().avifResultToString(result));
}

bool applyTransforms(const avifImage& image, Picture& out, Error& error) {
    if (image.transformFlags & AVIF_TRANSFORM_CLAP) {
        avifCropRect rect;
        avifDiagnostics diag;
        // A clean aperture that makes no sense is ignored, as viewers do.
        if (sharedTable<Libavif>().avifCropRectConvertCleanApertureBox(&rect, &image.clap, image.width, image.height,
                                                                       image.yuvFormat, &diag) &&
            rect.width > 0 && rect.height > 0)
            out.crop(rect.x, rect.y, std::int64_t(rect.x) + rect.width, std::int64_t(rect.y) + rect.height);
    }
    const int turns = (image.transformFlags & AVIF_TRANSFORM_IROT) ? image.irot.angle : 0;
    const int mirror = (image.transformFlags & AVIF_TRANSFORM_IMIR) ? image.imir.mode : -1;
    return applyOrientation(out, int(orientationOfRotateThenMirror(turns, mirror)), error);
}

}  // namespace

bool decodeAvif(ByteSpan in, Picture& out, Error& error) {
    if (!hasIsoBrand(in, {"avif", "avis"})) return error.set(ErrorCode::NotThisFormat, "Not an AVIF file");
    const Libavif& avif = sharedTable<Libavif>();
    if (!avif.library.ok()) return error.set(ErrorCode::Unsupported, "AVIF: " + avif.library.error());
    DecoderPtr decoder(avif.avifDecoderCreate());
    if (!decoder) return error.set(ErrorCode::OutOfMemory, "Out of memory");
    decoder->maxThreads = 1;
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    avifResult result = avif.avifDecoderSetIOMemory(decoder.get(), in.data, in.size);
    if (result != AVIF_RESULT_OK) return fail(error, "reading", result);
    result = avif.avifDecoderParse(decoder.get());
    if (result != AVIF_RESULT_OK) return fail(error, "damaged header", result);

    const avifImage& header = *decoder->image;
    const bool alpha = decoder->alphaPresent != 0;
    if (!Picture::fitsMemoryCap(header.width, header.height, alpha ? 32 : 24))
        return error.set(ErrorCode::OverMemoryCap, overMemoryCapText(header.width, header.height, alpha ? 32 : 24));
    result = avif.avifDecoderNextImage(decoder.get());
    // The frame's planes at their depth, the least its decoder holds.
    const std::uint64_t frameBytes =
        std::uint64_t(header.width) * header.height * (header.depth > 8 ? 2 : 1) * (alpha ? 4 : 3);
    if ((result == AVIF_RESULT_DECODE_COLOR_FAILED || result == AVIF_RESULT_DECODE_ALPHA_FAILED) &&
        memoryShortFor(frameBytes))
        return fail(error, "decoding the picture", AVIF_RESULT_OUT_OF_MEMORY);
    if (result != AVIF_RESULT_OK) return fail(error, "damaged picture data", result);
    const avifImage& image = *decoder->image;
    if (!createPicture(out, image.width, image.height, 24, error, alpha)) return false;

    // 8-bit pictures without alpha go straight into the picture's rows; with
    // alpha through RGBA. Deeper ones come out of the colour conversion as
    // 16-bit samples, rounded here to 8: rounded once, as near as the
    // conversion itself, whichever path libavif takes to 8 bits.
    avifRGBImage rgb;
    avif.avifRGBImageSetDefaults(&rgb, &image);
    const bool deep = image.depth > 8;
    rgb.depth = deep ? 16 : 8;
    std::unique_ptr<std::uint8_t[]> rgba;
    if (alpha || deep) {
        const unsigned channels = alpha ? 4 : 3, sampleBytes = deep ? 2 : 1;
        rgba.reset(new (std::nothrow) std::uint8_t[std::size_t(image.width) * image.height * channels * sampleBytes]);
        if (!rgba) {
            out.destroy();
            return error.set(ErrorCode::OutOfMemory, "Out of memory");
        }
        rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
        rgb.pixels = rgba.get();
        rgb.rowBytes = image.width * channels * sampleBytes;
    } else {
        rgb.format = AVIF_RGB_FORMAT_RGB;
        rgb.pixels = out.row(0);
        rgb.rowBytes = std::uint32_t(out.stride());
    }
    result = avif.avifImageYUVToRGB(&image, &rgb);
    if (result != AVIF_RESULT_OK) {
        out.destroy();
        return fail(error, "colour conversion", result);
    }
    if (deep)
        storeDeepRows(reinterpret_cast<const std::uint16_t*>(rgba.get()), rgb.rowBytes / 2, alpha ? 4 : 3, 65535, out);
    else if (alpha)
        storeRgbaRows(rgba.get(), rgb.rowBytes, out);
    out.setIccProfile(image.icc.data, image.icc.size);
    if (!applyTransforms(image, out, error)) {
        out.destroy();
        return false;
    }
    return true;
}

}  // namespace qelvar::kit
