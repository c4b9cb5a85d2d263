// JPEG XL over libjxl: bare code streams and the boxed container. libjxl
// turns the picture upright itself and gives 8-bit samples in the picture's
// own colour space; of an animation the first frame is taken.
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/PixelHelpers.h"

#include <memory>
#include <new>

#include <jxl/decode.h>

namespace qelvar::kit {

bool decodeJxl(ByteSpan in, Picture& out, std::string& error) {
    const JxlSignature signature = JxlSignatureCheck(in.data, in.size);
    if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER) {
        error = "Not a JPEG XL file";
        return false;
    }
    std::unique_ptr<JxlDecoder, decltype(&JxlDecoderDestroy)> decoder(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
    if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), in.data, in.size) != JXL_DEC_SUCCESS) {
        error = "Out of memory";
        return false;
    }
    JxlDecoderCloseInput(decoder.get());

    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::unique_ptr<std::uint8_t[]> rgba;
    for (;;) {
        switch (JxlDecoderProcessInput(decoder.get())) {
            case JXL_DEC_BASIC_INFO: {
                JxlBasicInfo info;
                if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS) {
                    error = "JPEG XL: damaged header";
                    return false;
                }
                const bool alpha = info.alpha_bits > 0;
                if (!Picture::fitsMemoryCap(info.xsize, info.ysize, alpha ? 32 : 24)) {
                    error = kMaxMemoryError;
                    return false;
                }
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
                    error = "JPEG XL: unexpected picture layout";
                    return false;
                }
                if (alpha) {
                    rgba.reset(new (std::nothrow) std::uint8_t[bytes]);
                    if (!rgba) {
                        out.destroy();
                        error = "Out of memory";
                        return false;
                    }
                }
                if (JxlDecoderSetImageOutBuffer(decoder.get(), &format, alpha ? rgba.get() : out.row(0), bytes) !=
                    JXL_DEC_SUCCESS) {
                    out.destroy();
                    error = "JPEG XL: unexpected picture layout";
                    return false;
                }
                break;
            }
            case JXL_DEC_FULL_IMAGE:
                // The first frame is the picture; the rest of an animation is never decoded.
                if (rgba) storeRgbaRows(rgba.get(), std::size_t(out.width()) * 4, out);
                return true;
            case JXL_DEC_NEED_MORE_INPUT:
                out.destroy();
                error = "JPEG XL: unexpected end of data";
                return false;
            case JXL_DEC_SUCCESS:  // the stream ended without a frame
            default:
                out.destroy();
                error = "JPEG XL: damaged picture data";
                return false;
        }
    }
}

}  // namespace qelvar::kit
