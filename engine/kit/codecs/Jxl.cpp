// JPEG XL over libjxl: bare code streams and the boxed container. libjxl
// turns the picture upright itself; of an animation the first frame is taken.
//
// Colour: pieces are 8-bit and shown by viewers as sRGB unless a profile says
// otherwise, so a picture reaches us either as sRGB or with the profile that
// describes its samples. A lossy (XYB) picture is rendered by libjxl into
// its own gamut with the sRGB curve; a lossless one comes as it was stored:
// in linear light or a plain gamma within the sRGB gamut it is put on the
// sRGB curve here (8-bit linear would band and look far too dark), anything
// else keeps its ICC profile, the embedded one or the one libjxl derives.
#include "engine/kit/StderrCapture.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/DecoderOutput.h"
#include "engine/kit/codecs/SharedLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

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
    QELVAR_SHARED_FUNCTION(library, JxlDecoderSetImageOutCallback);
    QELVAR_SHARED_FUNCTION(library, JxlDecoderGetColorAsEncodedProfile);
    QELVAR_SHARED_FUNCTION(library, JxlDecoderGetICCProfileSize);
    QELVAR_SHARED_FUNCTION(library, JxlDecoderGetColorAsICCProfile);
    QELVAR_SHARED_FUNCTION(library, JxlDecoderSetPreferredColorProfile);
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

bool isSrgbGamut(const JxlColorEncoding& c) {
    return c.color_space == JXL_COLOR_SPACE_GRAY ||
           (c.color_space == JXL_COLOR_SPACE_RGB && c.primaries == JXL_PRIMARIES_SRGB &&
            c.white_point == JXL_WHITE_POINT_D65);
}

// Asks libjxl to render a lossy picture with the sRGB curve, in the gamut it
// was made in when that is described (a wide gamut is not clipped to sRGB's;
// its profile goes with it), in sRGB's otherwise.
void preferSrgbCurve(const Libjxl& jxl, JxlDecoder* decoder, const JxlBasicInfo& info) {
    JxlColorEncoding wanted{};
    const bool described = jxl.JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                                                  &wanted) == JXL_DEC_SUCCESS &&
                           (wanted.color_space == JXL_COLOR_SPACE_RGB || wanted.color_space == JXL_COLOR_SPACE_GRAY);
    if (!described) {
        wanted = {};
        wanted.white_point = JXL_WHITE_POINT_D65;
        wanted.primaries = JXL_PRIMARIES_SRGB;
        wanted.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
    }
    wanted.color_space = info.num_color_channels == 1 ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
    wanted.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
    jxl.JxlDecoderSetPreferredColorProfile(decoder, &wanted);  // a refusal leaves libjxl's own choice, checked next
}

// Where the samples are linear light or a plain gamma in sRGB's gamut: each
// 16-bit sample's byte on the sRGB curve. Empty where they need no change, or
// a profile says what they are.
std::vector<std::uint8_t> srgbCurveFor(const JxlColorEncoding& data) {
    const bool linear = data.transfer_function == JXL_TRANSFER_FUNCTION_LINEAR;
    const bool gamma = data.transfer_function == JXL_TRANSFER_FUNCTION_GAMMA && data.gamma > 0.0 && data.gamma <= 1.0;
    if (!isSrgbGamut(data) || !(linear || gamma)) return {};
    std::vector<std::uint8_t> curve(65536);
    for (std::size_t v = 0; v < curve.size(); ++v) {
        const double l = linear ? double(v) / 65535.0 : std::pow(double(v) / 65535.0, 1.0 / data.gamma);
        const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
        curve[v] = std::uint8_t(std::lround(std::clamp(e, 0.0, 1.0) * 255.0));
    }
    return curve;
}

// The profile of the samples libjxl hands over, into the picture; none where
// they are sRGB already.
void keepProfile(const Libjxl& jxl, JxlDecoder* decoder, Picture& out) {
    JxlColorEncoding data{};
    if (jxl.JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &data) ==
            JXL_DEC_SUCCESS &&
        isSrgbGamut(data) && data.transfer_function == JXL_TRANSFER_FUNCTION_SRGB)
        return;
    std::size_t size = 0;
    if (jxl.JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS ||
        size == 0)
        return;
    std::vector<std::uint8_t> icc(size);
    if (jxl.JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) ==
        JXL_DEC_SUCCESS)
        out.setIccProfile(icc.data(), icc.size());
}

// 16-bit samples put on the sRGB curve as libjxl hands them over, a run of
// pixels of one row at a time.
struct CurveOutput {
    Picture* out;
    const std::uint8_t* curve;
    std::size_t channels;

    static void run(void* opaque, std::size_t x, std::size_t y, std::size_t count, const void* pixels) {
        const auto& self = *static_cast<const CurveOutput*>(opaque);
        const auto* s = static_cast<const std::uint16_t*>(pixels);
        std::uint8_t* p = self.out->row(std::uint32_t(y)) + 3 * x;
        std::uint8_t* a = self.out->alphaRow(std::uint32_t(y));
        for (std::size_t i = 0; i < count; ++i, s += self.channels, p += 3) {
            p[0] = self.curve[s[0]];
            p[1] = self.curve[s[1]];
            p[2] = self.curve[s[2]];
            if (a) a[x + i] = scale16To8(s[3]);
        }
    }
};

bool decodeStream(ByteSpan in, Picture& out, Error& error) {
    const Libjxl& jxl = sharedTable<Libjxl>();
    if (!jxl.library.ok()) return error.set(ErrorCode::Unsupported, "JPEG XL: " + jxl.library.error());
    std::unique_ptr<JxlDecoder, DestroyDecoder> decoder(jxl.JxlDecoderCreate(nullptr));
    if (!decoder ||
        jxl.JxlDecoderSubscribeEvents(
            decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        jxl.JxlDecoderSetUnpremultiplyAlpha(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
        jxl.JxlDecoderSetInput(decoder.get(), in.data, in.size) != JXL_DEC_SUCCESS)
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    jxl.JxlDecoderCloseInput(decoder.get());

    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::unique_ptr<std::uint8_t[]> rgba;
    JxlBasicInfo info{};
    std::vector<std::uint8_t> curve;
    CurveOutput curveOutput{&out, nullptr, 0};
    for (;;) {
        switch (jxl.JxlDecoderProcessInput(decoder.get())) {
        case JXL_DEC_BASIC_INFO: {
            if (jxl.JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS)
                return error.set(ErrorCode::Corrupt, "JPEG XL: damaged header");
            const bool alpha = info.alpha_bits > 0;
            if (!Picture::fitsMemoryCap(info.xsize, info.ysize, alpha ? 32 : 24))
                return error.set(ErrorCode::OverMemoryCap, overMemoryCapText(info.xsize, info.ysize, alpha ? 32 : 24));
            if (!createPicture(out, info.xsize, info.ysize, 24, error, alpha)) return false;
            format.num_channels = alpha ? 4 : 3;
            break;
        }
        case JXL_DEC_COLOR_ENCODING: {
            if (!info.uses_original_profile) preferSrgbCurve(jxl, decoder.get(), info);
            JxlColorEncoding data{};
            if (jxl.JxlDecoderGetColorAsEncodedProfile(decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &data) ==
                JXL_DEC_SUCCESS)
                curve = srgbCurveFor(data);
            if (curve.empty()) keepProfile(jxl, decoder.get(), out);
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            if (!curve.empty()) {
                const JxlPixelFormat deep{format.num_channels, JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};
                curveOutput = {&out, curve.data(), format.num_channels};
                if (!out.isValid() || jxl.JxlDecoderSetImageOutCallback(decoder.get(), &deep, &CurveOutput::run,
                                                                        &curveOutput) != JXL_DEC_SUCCESS) {
                    out.destroy();
                    return error.set(ErrorCode::Unsupported, "JPEG XL: unexpected picture layout");
                }
                break;
            }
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
            if (!curve.empty()) settleAlpha(out, false);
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
