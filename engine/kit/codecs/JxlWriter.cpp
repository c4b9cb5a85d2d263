// JPEG XL pieces over libjxl's encoder, opened on first use like the
// decoder: from pixels, or a JPEG file recompressed so that it can be given
// back byte for byte.
//
// Quality maps onto libjxl's distance as cjxl maps it: 100 is lossless,
// 30 to 99 fall on a line from distance 0.19 to 6.4, below 30 the distance
// grows faster. The encoder runs on the calling thread (no parallel runner):
// a run encodes its pieces side by side already.
#include "engine/kit/FormatLimits.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/SharedLibrary.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include <jxl/encode.h>

namespace qelvar::kit {

namespace {

struct LibjxlEncoder {
    SharedLibrary library{QELVAR_JXL_SONAME};
    QELVAR_SHARED_FUNCTION(library, JxlEncoderCreate);
    QELVAR_SHARED_FUNCTION(library, JxlEncoderDestroy);
    QELVAR_SHARED_FUNCTION(library, JxlEncoderGetError);
    QELVAR_SHARED_FUNCTION(library, JxlEncoderFrameSettingsCreate);
    QELVAR_SHARED_FUNCTION(library, JxlEncoderSetFrameLossless);
    QELVAR_SHARED_FUNCTION(library, JxlEncoderSetFrameDistance);
    QELVAR_SHARED_FUNCTION(library, JxlEncoderInitBasicInfo);
    QELVAR_SHARED_FUNCTION(library, JxlEncoderSetBasicInfo);
    QELVAR_SHARED_FUNCTION(library, JxlEncoderSetCodestreamLevel);
    QELVAR_SHARED_FUNCTION(library, JxlColorEncodingSetToSRGB);
    QELVAR_SHARED_FUNCTION(library, JxlEncoderSetColorEncoding);
    QELVAR_SHARED_FUNCTION(library, JxlEncoderSetICCProfile);
    QELVAR_SHARED_FUNCTION(library, JxlEncoderUseBoxes);
    QELVAR_SHARED_FUNCTION(library, JxlEncoderAddBox);
    QELVAR_SHARED_FUNCTION(library, JxlEncoderAddImageFrame);
    QELVAR_SHARED_FUNCTION(library, JxlEncoderStoreJPEGMetadata);
    QELVAR_SHARED_FUNCTION(library, JxlEncoderAddJPEGFrame);
    QELVAR_SHARED_FUNCTION(library, JxlEncoderCloseInput);
    QELVAR_SHARED_FUNCTION(library, JxlEncoderProcessOutput);
};

const LibjxlEncoder& lib() { return sharedTable<LibjxlEncoder>(); }

struct DestroyEncoder {
    void operator()(JxlEncoder* encoder) const { lib().JxlEncoderDestroy(encoder); }
};
using EncoderPtr = std::unique_ptr<JxlEncoder, DestroyEncoder>;

bool fail(JxlEncoder* encoder, const char* what, Error& error) {
    const JxlEncoderError code = encoder ? lib().JxlEncoderGetError(encoder) : JXL_ENC_ERR_GENERIC;
    if (code == JXL_ENC_ERR_OOM) return error.set(ErrorCode::OutOfMemory, "Out of memory");
    return error.set(code == JXL_ENC_ERR_NOT_SUPPORTED ? ErrorCode::Unsupported : ErrorCode::CannotWrite,
                     std::string("JPEG XL: ") + what);
}

float distanceOf(float quality) {
    if (quality >= 30.0f) return 0.1f + (100.0f - quality) * 0.09f;
    return 6.4f + std::pow(2.5f, (30.0f - quality) / 5.0f) / 6.25f;
}

// The encoder's output, all of it, appended to out.
bool drain(JxlEncoder* encoder, std::vector<std::uint8_t>& out, Error& error) {
    const std::size_t start = out.size();
    out.resize(start + 65536);
    std::size_t used = start;
    for (;;) {
        std::uint8_t* next = out.data() + used;
        std::size_t avail = out.size() - used;
        const JxlEncoderStatus status = lib().JxlEncoderProcessOutput(encoder, &next, &avail);
        used = std::size_t(next - out.data());
        if (status == JXL_ENC_SUCCESS) break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) {
            out.resize(start);
            return fail(encoder, "encoding failed", error);
        }
        out.resize(out.size() * 2);
    }
    out.resize(used);
    return true;
}

// An EXIF box holds the offset of its TIFF header before the block.
bool addMetadataBoxes(JxlEncoder* encoder, const PictureView& in) {
    const LibjxlEncoder& jxl = lib();
    if (in.exif) {
        std::vector<std::uint8_t> box(4 + in.exifSize, 0);
        std::memcpy(box.data() + 4, in.exif, in.exifSize);
        if (jxl.JxlEncoderAddBox(encoder, "Exif", box.data(), box.size(), JXL_FALSE) != JXL_ENC_SUCCESS) return false;
    }
    return !in.xmp || jxl.JxlEncoderAddBox(encoder, "xml ", in.xmp, in.xmpSize, JXL_FALSE) == JXL_ENC_SUCCESS;
}

bool describePicture(JxlEncoder* encoder, const PictureView& in, bool lossless) {
    const LibjxlEncoder& jxl = lib();
    JxlBasicInfo info;
    jxl.JxlEncoderInitBasicInfo(&info);
    info.xsize = in.width;
    info.ysize = in.height;
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    if (in.alpha) {
        info.alpha_bits = 8;
        info.num_extra_channels = 1;
    }
    // Beyond the common level's 2^18 a side or 2^28 pixels the higher one is needed.
    const bool large =
        in.width > (1u << 18) || in.height > (1u << 18) || std::uint64_t(in.width) * in.height > (1u << 28);
    if (large && jxl.JxlEncoderSetCodestreamLevel(encoder, 10) != JXL_ENC_SUCCESS) return false;
    if (jxl.JxlEncoderSetBasicInfo(encoder, &info) != JXL_ENC_SUCCESS) return false;
    if (in.icc) return jxl.JxlEncoderSetICCProfile(encoder, in.icc, in.iccSize) == JXL_ENC_SUCCESS;
    JxlColorEncoding srgb;
    jxl.JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    return jxl.JxlEncoderSetColorEncoding(encoder, &srgb) == JXL_ENC_SUCCESS;
}

// The view's pixels as one tight buffer: RGB, or RGBA with alpha.
void packPixels(const PictureView& in, std::vector<std::uint8_t>& packed) {
    const std::size_t channels = in.alpha ? 4 : 3;
    packed.resize(std::size_t(in.width) * in.height * channels);
    std::uint8_t* dst = packed.data();
    for (std::uint32_t y = 0; y < in.height; ++y) {
        const std::uint8_t* src = in.row(y);
        const std::uint8_t* a = in.alphaRow(y);
        if (!a) {
            std::memcpy(dst, src, std::size_t(in.width) * 3);
            dst += std::size_t(in.width) * 3;
            continue;
        }
        for (std::uint32_t x = 0; x < in.width; ++x, src += 3, dst += 4) {
            std::memcpy(dst, src, 3);
            dst[3] = a[x];
        }
    }
}

}  // namespace

bool encodeJxl(const PictureView& in, std::vector<std::uint8_t>& out, Error& error) {
    const LibjxlEncoder& jxl = lib();
    if (!jxl.library.ok()) return error.set(ErrorCode::Unsupported, "JPEG XL: " + jxl.library.error());
    if (!fitsFormat(Format::Jxl, in.width, in.height))
        return error.set(ErrorCode::Unsupported, formatLimitText(Format::Jxl));
    const bool lossless = in.quality >= 100.0f;
    EncoderPtr encoder(jxl.JxlEncoderCreate(nullptr));
    if (!encoder) return error.set(ErrorCode::OutOfMemory, "Out of memory");
    if ((in.exif || in.xmp) && jxl.JxlEncoderUseBoxes(encoder.get()) != JXL_ENC_SUCCESS)
        return fail(encoder.get(), "metadata refused", error);
    if (!describePicture(encoder.get(), in, lossless)) return fail(encoder.get(), "picture refused", error);
    if (!addMetadataBoxes(encoder.get(), in)) return fail(encoder.get(), "metadata refused", error);

    JxlEncoderFrameSettings* settings = jxl.JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    if (!settings) return error.set(ErrorCode::OutOfMemory, "Out of memory");
    const bool set = lossless ? jxl.JxlEncoderSetFrameLossless(settings, JXL_TRUE) == JXL_ENC_SUCCESS
                              : jxl.JxlEncoderSetFrameDistance(settings, distanceOf(in.quality)) == JXL_ENC_SUCCESS;
    if (!set) return fail(encoder.get(), "settings refused", error);

    std::vector<std::uint8_t> packed;
    packPixels(in, packed);
    const JxlPixelFormat format{in.alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (jxl.JxlEncoderAddImageFrame(settings, &format, packed.data(), packed.size()) != JXL_ENC_SUCCESS)
        return fail(encoder.get(), "picture refused", error);
    jxl.JxlEncoderCloseInput(encoder.get());
    return drain(encoder.get(), out, error);
}

bool recompressJpegAsJxl(const std::uint8_t* jpeg, std::size_t size, std::vector<std::uint8_t>& out,
                         Error& error) noexcept try {
    const LibjxlEncoder& jxl = lib();
    if (!jxl.library.ok()) return error.set(ErrorCode::Unsupported, "JPEG XL: " + jxl.library.error());
    EncoderPtr encoder(jxl.JxlEncoderCreate(nullptr));
    if (!encoder) return error.set(ErrorCode::OutOfMemory, "Out of memory");
    // Boxes, so that the JPEG's EXIF and XMP travel in theirs and come back.
    if (jxl.JxlEncoderUseBoxes(encoder.get()) != JXL_ENC_SUCCESS ||
        jxl.JxlEncoderStoreJPEGMetadata(encoder.get(), JXL_TRUE) != JXL_ENC_SUCCESS)
        return fail(encoder.get(), "cannot keep the JPEG's data", error);
    JxlEncoderFrameSettings* settings = jxl.JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    if (!settings) return error.set(ErrorCode::OutOfMemory, "Out of memory");
    if (jxl.JxlEncoderAddJPEGFrame(settings, jpeg, size) != JXL_ENC_SUCCESS)
        return fail(encoder.get(), "JPEG cannot be recompressed", error);
    jxl.JxlEncoderCloseInput(encoder.get());
    return drain(encoder.get(), out, error);
} catch (const std::bad_alloc&) {
    return error.set(ErrorCode::OutOfMemory, "Out of memory");
}

}  // namespace qelvar::kit
