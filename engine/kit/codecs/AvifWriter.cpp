// AVIF pieces over libavif's encoder (AV1 through libaom), opened on first
// use like the decoder.
//
// Quality: 1-99 map onto AV1's quantizer (63 worst, 0 best) as avifenc's
// quality does, ((100 - q) × 63 + 50) ÷ 100, for colour and alpha alike; 100
// is lossless: 4:4:4 with the identity matrix, so each 8-bit RGB sample is
// stored as it stands, and quantizer 0. Below 100 the samples go to 4:4:4
// BT.601 YUV at full range, which is what avifenc makes of RGB input.
#include "engine/kit/FormatLimits.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/SharedLibrary.h"

#include <cstring>
#include <memory>
#include <new>

#include <avif/avif.h>

namespace qelvar::kit {

namespace {

// libavif's own default leaves libaom at its slowest setting: over six
// minutes of CPU for the ten bands of a 12-megapixel photo at quality 90.
// avifenc's default, speed 6, took 6.4 s for them; speed 8 took 2.6 s for
// 0.9 % more bytes and 0.17 dB less PSNR (48.05 against 48.23 dB); speed 10
// took 1.3 s for 14 % more bytes and 1.6 dB less.
constexpr int kSpeed = 8;

struct LibavifEncoder {
    SharedLibrary library{QELVAR_AVIF_SONAME};
    QELVAR_SHARED_FUNCTION(library, avifResultToString);
    QELVAR_SHARED_FUNCTION(library, avifImageCreate);
    QELVAR_SHARED_FUNCTION(library, avifImageDestroy);
    QELVAR_SHARED_FUNCTION(library, avifImageSetProfileICC);
    QELVAR_SHARED_FUNCTION(library, avifImageSetMetadataExif);
    QELVAR_SHARED_FUNCTION(library, avifImageSetMetadataXMP);
    QELVAR_SHARED_FUNCTION(library, avifRGBImageSetDefaults);
    QELVAR_SHARED_FUNCTION(library, avifImageRGBToYUV);
    QELVAR_SHARED_FUNCTION(library, avifEncoderCreate);
    QELVAR_SHARED_FUNCTION(library, avifEncoderDestroy);
    QELVAR_SHARED_FUNCTION(library, avifEncoderWrite);
    QELVAR_SHARED_FUNCTION(library, avifRWDataFree);
};

const LibavifEncoder& lib() { return sharedTable<LibavifEncoder>(); }

struct DestroyImage {
    void operator()(avifImage* image) const { lib().avifImageDestroy(image); }
};
struct DestroyEncoder {
    void operator()(avifEncoder* encoder) const { lib().avifEncoderDestroy(encoder); }
};

bool fail(Error& error, const char* what, avifResult result) {
    ErrorCode code = ErrorCode::CannotWrite;
    if (result == AVIF_RESULT_OUT_OF_MEMORY) code = ErrorCode::OutOfMemory;
    if (result == AVIF_RESULT_NO_CODEC_AVAILABLE || result == AVIF_RESULT_NOT_IMPLEMENTED)
        code = ErrorCode::Unsupported;
    return error.set(code, std::string("AVIF: ") + what + ": " + lib().avifResultToString(result));
}

// The view's pixels as libavif's colour conversion takes them: the rows
// themselves without alpha, interleaved RGBA with it.
bool convertToYuv(const PictureView& in, avifImage& image, Error& error) {
    avifRGBImage rgb;
    lib().avifRGBImageSetDefaults(&rgb, &image);
    rgb.depth = 8;
    std::unique_ptr<std::uint8_t[]> rgba;
    if (in.alpha) {
        rgba.reset(new (std::nothrow) std::uint8_t[std::size_t(in.width) * in.height * 4]);
        if (!rgba) return error.set(ErrorCode::OutOfMemory, "Out of memory");
        std::uint8_t* dst = rgba.get();
        for (std::uint32_t y = 0; y < in.height; ++y) {
            const std::uint8_t* src = in.row(y);
            const std::uint8_t* a = in.alphaRow(y);
            for (std::uint32_t x = 0; x < in.width; ++x, src += 3, dst += 4) {
                std::memcpy(dst, src, 3);
                dst[3] = a[x];
            }
        }
        rgb.format = AVIF_RGB_FORMAT_RGBA;
        rgb.pixels = rgba.get();
        rgb.rowBytes = in.width * 4;
    } else {
        rgb.format = AVIF_RGB_FORMAT_RGB;
        rgb.pixels = const_cast<std::uint8_t*>(in.pixels);  // only read
        rgb.rowBytes = std::uint32_t(in.stride);
    }
    const avifResult result = lib().avifImageRGBToYUV(&image, &rgb);
    return result == AVIF_RESULT_OK || fail(error, "colour conversion", result);
}

int quantizerOf(float quality) {
    if (quality >= 100.0f) return AVIF_QUANTIZER_LOSSLESS;
    const int q = quality < 0.0f ? 0 : int(quality + 0.5f);
    return ((100 - q) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
}

}  // namespace

bool encodeAvif(const PictureView& in, std::vector<std::uint8_t>& out, Error& error) {
    const LibavifEncoder& avif = lib();
    if (!avif.library.ok()) return error.set(ErrorCode::Unsupported, "AVIF: " + avif.library.error());
    if (!fitsFormat(Format::Avif, in.width, in.height))
        return error.set(ErrorCode::Unsupported, formatLimitText(Format::Avif));
    const bool lossless = in.quality >= 100.0f;
    std::unique_ptr<avifImage, DestroyImage> image(
        avif.avifImageCreate(in.width, in.height, 8, AVIF_PIXEL_FORMAT_YUV444));
    std::unique_ptr<avifEncoder, DestroyEncoder> encoder(avif.avifEncoderCreate());
    if (!image || !encoder) return error.set(ErrorCode::OutOfMemory, "Out of memory");
    image->yuvRange = AVIF_RANGE_FULL;
    image->matrixCoefficients = lossless ? AVIF_MATRIX_COEFFICIENTS_IDENTITY : AVIF_MATRIX_COEFFICIENTS_BT601;
    if (!convertToYuv(in, *image, error)) return false;
    if (in.icc) avif.avifImageSetProfileICC(image.get(), in.icc, in.iccSize);
    if (in.exif) avif.avifImageSetMetadataExif(image.get(), in.exif, in.exifSize);
    if (in.xmp) avif.avifImageSetMetadataXMP(image.get(), in.xmp, in.xmpSize);

    const int quantizer = quantizerOf(in.quality);
    encoder->maxThreads = 1;  // a run encodes its pieces side by side already
    encoder->speed = kSpeed;
    encoder->minQuantizer = encoder->maxQuantizer = quantizer;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = quantizer;
    if (lossless) encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;  // the one of them that codes losslessly

    avifRWData written = AVIF_DATA_EMPTY;
    const avifResult result = avif.avifEncoderWrite(encoder.get(), image.get(), &written);
    if (result != AVIF_RESULT_OK) {
        avif.avifRWDataFree(&written);
        return fail(error, "encoding", result);
    }
    try {
        out.insert(out.end(), written.data, written.data + written.size);
    } catch (const std::bad_alloc&) {
        avif.avifRWDataFree(&written);
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }
    avif.avifRWDataFree(&written);
    return true;
}

}  // namespace qelvar::kit
