// JPEG XL over libjxl: bare code streams and the boxed container. libjxl
// turns the picture upright itself and gives 8-bit samples in the picture's
// own colour space; of an animation the first frame is taken.
#include "engine/kit/StderrCapture.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/DecoderOutput.h"
#include "engine/kit/codecs/SharedLibrary.h"

#include <cstring>
#include <memory>
#include <new>

#include <jxl/decode.h>

namespace qelvar::kit {

namespace {

struct Libjxl {
    SharedLibrary library{QELVAR_JXL_SONAME};
    QELVAR_SHARED_FUNCTION(library, JxlDecoderCreate);
    QELVAR_SHARED_FUNCTION(library, JxlDecoderDestroy);
    QELVAR_SHARED_FUNCTION(library, JxlDecoderSubscribeEvents);
    QELVAR_SHARED_FUNCTION(library, JxlDecoderSetUnpremultiplyAlpha);
    QELVAR_SHARED_FUNCTION(library, JxlDecoderSetInput);
    QELVAR_SHARED_FUNCTION(library, JxlDecoderCloseInput);
    QELVAR_SHARED_FUNCTION(library, JxlDecoderProcessInput);
    QELVAR_SHARED_FUNCTION(library, JxlDecoderGetBasicInfo);
    QELVAR_SHARED_FUNCTION(library, JxlDecoderImageOutBufferSize);
    QELVAR_SHARED_FUNCTION(library, JxlDecoderSetImageOutBuffer);
};

struct DestroyDecoder {
    void operator()(JxlDecoder* decoder) const { sharedTable<Libjxl>().JxlDecoderDestroy(decoder); }
};

// The signatures of a bare code stream and of the boxed container, checked
// here so that telling other files apart never opens the library.
bool isJxl(ByteSpan in) {
    static const std::uint8_t kCodestream[] = {0xFF, 0x0A};
    static const std::uint8_t kContainer[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    const auto startsWith = [&](const std::uint8_t* signature, std::size_t size) {
        return in.size >= size && std::memcmp(in.data, signature, size) == 0;
    };
    return startsWith(kCodestream, sizeof kCodestream) || startsWith(kContainer, sizeof kContainer);
}

bool decodeStream(ByteSpan in, Picture& out, Error& error) {
    const Libjxl& jxl = sharedTable<Libjxl>();
    if (!jxl.library.ok()) return error.set(ErrorCode::Unsupported, "JPEG XL: " + jxl.library.error());
    std::unique_ptr<JxlDecoder, DestroyDecoder> decoder(jxl.JxlDecoderCreate(nullptr));
    if (!decoder ||
        jxl.JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        jxl.JxlDecoderSetUnpremultiplyAlpha(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
        jxl.JxlDecoderSetInput(decoder.get(), in.data, in.size) != JXL_DEC_SUCCESS)
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    jxl.JxlDecoderCloseInput(decoder.get());

    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::unique_ptr<std::uint8_t[]> rgba;
    for (;;) {
        switch (jxl.JxlDecoderProcessInput(decoder.get())) {
        case JXL_DEC_BASIC_INFO: {
            JxlBasicInfo info;
            if (jxl.JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS)
                return error.set(ErrorCode::Corrupt, "JPEG XL: damaged header");
            const bool alpha = info.alpha_bits > 0;
            if (!Picture::fitsMemoryCap(info.xsize, info.ysize, alpha ? 32 : 24))
                return error.set(ErrorCode::OverMemoryCap, overMemoryCapText(info.xsize, info.ysize, alpha ? 32 : 24));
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
            if (!out.isValid() ||
                jxl.JxlDecoderImageOutBufferSize(decoder.get(), &format, &wanted) != JXL_DEC_SUCCESS ||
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
            if (jxl.JxlDecoderSetImageOutBuffer(decoder.get(), &format, alpha ? rgba.get() : out.row(0), bytes) !=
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

}  // namespace

// libjxl as packaged prints the trail of every failure on stderr, with no
// call to stop it: the first line, where the trail starts, joins the reason.
bool decodeJxl(ByteSpan in, Picture& out, Error& error) {
    if (!isJxl(in)) return error.set(ErrorCode::NotThisFormat, "Not a JPEG XL file");
    bool decoded = false;
    const std::string said = captureStderr([&] { decoded = decodeStream(in, out, error); });
    if (!decoded && !said.empty()) error.detail += " (libjxl: " + said.substr(0, said.find('\n')) + ")";
    return decoded;
}

}  // namespace qelvar::kit
