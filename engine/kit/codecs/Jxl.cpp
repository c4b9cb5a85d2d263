// JPEG XL over libjxl: bare code streams and the boxed container. libjxl
// turns the picture upright itself and gives 8-bit samples in the picture's
// own colour space; of an animation the first frame is taken.
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/DecoderOutput.h"

#include <memory>
#include <new>

#include <jxl/decode.h>

namespace qelvar::kit {

bool decodeJxl(ByteSpan in, Picture& out, Error& error) {
    const JxlSignature signature = JxlSignatureCheck(in.data, in.size);
    if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER)
        return error.set(ErrorCode::NotThisFormat, "Not a JPEG XL file");
    std::unique_ptr<JxlDecoder, decltype(&JxlDecoderDestroy)> decoder(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
    if (!decoder ||
        JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), in.data, in.size) != JXL_DEC_SUCCESS)
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    JxlDecoderCloseInput(decoder.get());

    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::unique_ptr<std::uint8_t[]> rgba;
    for (;;) {
        switch (JxlDecoderProcessInput(decoder.get())) {
        case JXL_DEC_BASIC_INFO: {
            JxlBasicInfo info;
            if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS)
                return error.set(ErrorCode::Corrupt, "JPEG XL: damaged header");
            const bool alpha = info.alpha_bits > 0;
            if (!Picture::fitsMemoryCap(info.xsize, info.ysize, alpha ? 32 : 24))
                return error.set(ErrorCode::OverMemoryCap, kMaxMemoryError);
            if (!createPicture(out, info.xsize, info.ysize, 24, error, alpha)) return false;
            format.num_channels = alpha ? 4 : 3;
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            // Without alpha, straight into the picture's rows; with it, through RGBA.
            const bool alpha = format.num_channels == 4;
            format.align = alpha ? 0 : out.stride();
            const std::size_t bytes = alpha ? std::size_t(out.width()) * out.height() * 4 : out.stride() * out.height();
            std::size_t wanted = 0;
            if (!out.isValid() || JxlDecoderImageOutBufferSize(decoder.get(), &format, &wanted) != JXL_DEC_SUCCESS ||
                wanted > bytes) {
                out.destroy();
                return error.set(ErrorCode::Unsupported, "JPEG XL: unexpected picture layout");
            }
            if (alpha) {
                rgba.reset(new (std::nothrow) std::uint8_t[bytes]);
                if (!rgba) {
                    out.destroy();
                    return error.set(ErrorCode::OutOfMemory, "Out of memory");
                }
            }
            if (JxlDecoderSetImageOutBuffer(decoder.get(), &format, alpha ? rgba.get() : out.row(0), bytes) !=
                JXL_DEC_SUCCESS) {
                out.destroy();
                return error.set(ErrorCode::Unsupported, "JPEG XL: unexpected picture layout");
            }
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            // The first frame is the picture; the rest of an animation is never decoded.
            if (rgba) storeRgbaRows(rgba.get(), std::size_t(out.width()) * 4, out);
            return true;
        case JXL_DEC_NEED_MORE_INPUT:
            out.destroy();
            return error.set(ErrorCode::Truncated, "JPEG XL: unexpected end of data");
        case JXL_DEC_SUCCESS:  // the stream ended without a frame
        default: out.destroy(); return error.set(ErrorCode::Corrupt, "JPEG XL: damaged picture data");
        }
    }
}

}  // namespace qelvar::kit
