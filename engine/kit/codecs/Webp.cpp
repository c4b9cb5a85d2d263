// WebP over libwebp: still pictures (lossy, lossless, with or without alpha)
// through the plain decoder, animations through the demuxer, whose first
// frame is the picture (as an MNG gives its first frame). The orientation in
// an EXIF chunk is applied; a colour profile in an ICCP chunk is kept, and
// written into pieces through the muxer (with EXIF and XMP when a run keeps
// them), which adds the extended header that such chunks need.
//
// libwebp reports through return codes only; nothing here jumps.
#include "engine/kit/Orientation.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/Exif.h"
#include "engine/kit/codecs/DecoderOutput.h"

#include <cstring>
#include <memory>
#include <new>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace qelvar::kit {

namespace {

// A WebP file is a RIFF container: "RIFF" in bytes 0 to 3, the chunk size in 4 to 7, then "WEBP"
// in 8 to 11. Anything shorter than these twelve bytes, or with other tags, is answered as
// NotThisFormat by decodeWebp.
bool hasWebpSignature(ByteSpan in) {
    return in.size >= 12 && std::memcmp(in.data, "RIFF", 4) == 0 && std::memcmp(in.data + 8, "WEBP", 4) == 0;
}

// What the file's metadata chunks ask of the decoded picture: the colour
// profile, EXIF and XMP kept, the EXIF orientation applied.
bool applyMetadata(ByteSpan in, Picture& out, Error& error) {
    const WebPData data{in.data, in.size};
    // The demuxer is built only to find chunks. If it cannot parse the file, the picture is kept
    // as decoded, with no profile, no EXIF, no XMP and no orientation, and this still counts as
    // success.
    std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&data), WebPDemuxDelete);
    if (!demux) return true;
    WebPChunkIterator chunk;
    // Chunk number 1 is the first chunk with that fourcc. Each iterator is released once its bytes
    // have been handed to the picture.
    if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
        out.setIccProfile(chunk.chunk.bytes, chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    // With no EXIF chunk, orientation 1 reaches applyOrientation.
    int orientation = 1;
    if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
        const std::uint8_t* exif = chunk.chunk.bytes;
        std::size_t size = chunk.chunk.size;
        // The orientation is read from the chunk exactly as stored, before any "Exif\0\0" header
        // is cut off below.
        orientation = exifOrientation(exif, size);
        // The six-byte header is skipped, so the EXIF kept on the picture starts after it. For
        // example, a 120-byte chunk is kept as 114 bytes.
        if (size >= 6 && std::memcmp(exif, "Exif\0\0", 6) == 0) {  // as some writers put it
            exif += 6;
            size -= 6;
        }
        out.setExif(exif, size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux.get(), "XMP ", 1, &chunk)) {
        out.setXmp(chunk.chunk.bytes, chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    // This runs after both the still and the animation decode, so the picture is turned only once
    // it is whole.
    return applyOrientation(out, orientation, error);
}

// Only the first frame is decoded; the demuxer here serves only to read the canvas size. The
// memory cap is checked at 32 bits a pixel, because the decoder keeps its own RGBA canvas.
bool decodeAnimation(ByteSpan in, Picture& out, Error& error) {
    const WebPData data{in.data, in.size};
    std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&data), WebPDemuxDelete);
    if (!demux) return error.set(ErrorCode::Corrupt, "WebP: damaged animation");
    // The animation decoder keeps a whole RGBA canvas of its own.
    const std::uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    if (!Picture::fitsMemoryCap(width, height, 32))
        return error.set(ErrorCode::OverMemoryCap, overMemoryCapText(width, height, 32));
    // The demuxer is freed before the animation decoder parses the same bytes again, so the two
    // parsers are never alive together.
    demux.reset();
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return error.set(ErrorCode::Unsupported, "WebP: library version mismatch");
    // MODE_RGBA asks for straight (not premultiplied) RGBA, and use_threads 0 keeps decoding on
    // the calling thread.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder(WebPAnimDecoderNew(&data, &options),
                                                                               WebPAnimDecoderDelete);
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    // GetNext is called once, so the canvas holds the first frame. The canvas belongs to the
    // decoder and is copied out before the decoder is deleted on return.
    if (!decoder || !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
        return error.set(ErrorCode::Corrupt, "WebP: damaged animation");
    // An animated picture always gets an alpha plane.
    if (!createPicture(out, width, height, 24, error, true)) return false;
    storeRgbaRows(canvas, std::size_t(width) * 4, out);
    return true;
}

}  // namespace

bool decodeWebp(ByteSpan in, Picture& out, Error& error) {
    if (!hasWebpSignature(in)) return error.set(ErrorCode::NotThisFormat, "Not a WebP file");
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return error.set(ErrorCode::Unsupported, "WebP: library version mismatch");
    // This reads the header only, to learn size, alpha and animation, and maps each libwebp status
    // to an error code.
    switch (WebPGetFeatures(in.data, in.size, &config.input)) {
    case VP8_STATUS_OK: break;
    case VP8_STATUS_NOT_ENOUGH_DATA: return error.set(ErrorCode::Truncated, "WebP: unexpected end of data");
    case VP8_STATUS_UNSUPPORTED_FEATURE: return error.set(ErrorCode::Unsupported, "WebP: unsupported feature");
    default: return error.set(ErrorCode::Corrupt, "WebP: damaged header");
    }
    // The && lets the metadata pass run only after a frame has been decoded.
    if (config.input.has_animation) return decodeAnimation(in, out, error) && applyMetadata(in, out, error);

    const auto width = std::uint32_t(config.input.width), height = std::uint32_t(config.input.height);
    const bool alpha = config.input.has_alpha != 0;
    // Alpha is held as a separate 8-bit plane, so the cap is checked at 32 bits a pixel with alpha
    // and at 24 without.
    if (!Picture::fitsMemoryCap(width, height, alpha ? 32 : 24))
        return error.set(ErrorCode::OverMemoryCap, overMemoryCapText(width, height, alpha ? 32 : 24));
    if (!createPicture(out, width, height, 24, error, alpha)) return false;

    // Without alpha the decoder writes straight into the picture's rows; with
    // alpha it needs interleaved RGBA, which is then split.
    std::unique_ptr<std::uint8_t[]> rgba;
    WebPRGBABuffer& buffer = config.output.u.RGBA;
    // External memory makes libwebp write into the buffers given here. WebPFreeDecBuffer below
    // therefore leaves them alone.
    config.output.is_external_memory = 1;
    if (alpha) {
        // For example, a 1000 by 800 picture needs 3,200,000 bytes, with rows of 4000 bytes.
        const std::size_t bytes = std::size_t(width) * height * 4;
        rgba.reset(new (std::nothrow) std::uint8_t[bytes]);
        if (!rgba) {
            out.destroy();
            return error.set(ErrorCode::OutOfMemory, "Out of memory");
        }
        config.output.colorspace = MODE_RGBA;
        buffer = {rgba.get(), int(width * 4), bytes};
    } else {
        config.output.colorspace = MODE_RGB;
        // The RGB rows are decoded straight into the picture at its own stride, so no second copy
        // is made.
        buffer = {out.row(0), int(out.stride()), out.stride() * height};
    }
    const VP8StatusCode status = WebPDecode(in.data, in.size, &config);
    WebPFreeDecBuffer(&config.output);
    // On failure the partly filled picture is destroyed, so the caller never gets half a picture.
    if (status != VP8_STATUS_OK) {
        out.destroy();
        return status == VP8_STATUS_NOT_ENOUGH_DATA ? error.set(ErrorCode::Truncated, "WebP: unexpected end of data")
                                                    : error.set(ErrorCode::Corrupt, "WebP: damaged picture data");
    }
    // The interleaved RGBA is split into the picture's colour rows and its alpha plane.
    if (alpha) storeRgbaRows(rgba.get(), std::size_t(width) * 4, out);
    return applyMetadata(in, out, error);
}

namespace {

// This is WebPEncode's writer callback; custom_ptr points at the output vector. bad_alloc is
// caught so that no exception crosses libwebp. Returning 0 makes the encode fail with
// VP8_ENC_ERROR_BAD_WRITE, which encoderFailed reports as out of memory.
int appendBytes(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(picture->custom_ptr);
    try {
        out->insert(out->end(), data, data + size);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

constexpr const char* kTooLarge = "WebP: picture wider or taller than 16383 pixels";

bool encoderFailed(WebPEncodingError code, Error& error) {
    switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BAD_WRITE: return error.set(ErrorCode::OutOfMemory, "Out of memory");
    case VP8_ENC_ERROR_BAD_DIMENSION: return error.set(ErrorCode::Unsupported, kTooLarge);
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
        return error.set(ErrorCode::Unsupported, "WebP: picture too large for lossy coding");
    case VP8_ENC_ERROR_FILE_TOO_BIG: return error.set(ErrorCode::Unsupported, "WebP: file would exceed 4 GB");
    default: return error.set(ErrorCode::CannotWrite, "WebP: encoder failed");
    }
}

// Rewrites the file from startSize on with the view's profile, EXIF and XMP
// in their chunks.
bool addMetadata(const PictureView& in, std::vector<std::uint8_t>& out, std::size_t startSize, Error& error) {
    // Only the freshly encoded file, from startSize on, goes to the muxer. copy_data 1 makes the
    // muxer keep its own copy, which matters because out is cut back and overwritten below.
    const WebPData plain{out.data() + startSize, out.size() - startSize};
    std::unique_ptr<WebPMux, decltype(&WebPMuxDelete)> mux(WebPMuxCreate(&plain, 1), WebPMuxDelete);
    const auto set = [&](const char* fourcc, const std::uint8_t* bytes, std::size_t size) {
        const WebPData chunk{bytes, size};
        // A null pointer means the view has no such chunk, which counts as success.
        return !bytes || WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) == WEBP_MUX_OK;
    };
    WebPData assembled{nullptr, 0};
    if (!mux || !set("ICCP", in.icc, in.iccSize) || !set("EXIF", in.exif, in.exifSize) ||
        !set("XMP ", in.xmp, in.xmpSize) || WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
        // Any failure drops the encoded file as well, so out returns to its size before encoding,
        // and the failure is reported as out of memory.
        WebPDataClear(&assembled);
        out.resize(startSize);
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }
    // The assembled file, with its extended header and chunks, replaces the plain one.
    out.resize(startSize);
    bool stored = true;
    try {
        out.insert(out.end(), assembled.bytes, assembled.bytes + assembled.size);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    WebPDataClear(&assembled);
    return stored || error.set(ErrorCode::OutOfMemory, "Out of memory");
}

}  // namespace

bool encodeWebp(const PictureView& in, std::vector<std::uint8_t>& out, Error& error) {
    // The size is checked before any buffer is allocated.
    if (in.width > WEBP_MAX_DIMENSION || in.height > WEBP_MAX_DIMENSION)
        return error.set(ErrorCode::Unsupported, kTooLarge);
    // Quality 100 means lossless, and then every pixel is kept exactly, the
    // colour under a fully transparent one included; below 100 the quality
    // is libwebp's own 0-100 scale, as for JPEG.
    const bool lossless = in.quality >= 100.0f;
    WebPConfig config;
    if (!WebPConfigInit(&config)) return error.set(ErrorCode::Unsupported, "WebP: library version mismatch");
    if (lossless) {
        config.lossless = 1;
        // exact keeps the colour of fully transparent pixels, which libwebp would otherwise be
        // free to change.
        config.exact = 1;
    } else {
        config.quality = in.quality;
    }

    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return error.set(ErrorCode::Unsupported, "WebP: library version mismatch");
    picture.width = int(in.width);
    picture.height = int(in.height);
    // Lossless coding works on ARGB and lossy coding on YUV; the import converts to whichever is
    // set here.
    picture.use_argb = lossless ? 1 : 0;
    // The picture struct lives on the stack; the owner frees only the buffers libwebp gave it, on
    // every return path.
    std::unique_ptr<WebPPicture, decltype(&WebPPictureFree)> owner(&picture, WebPPictureFree);

    bool imported;
    if (in.alpha) {
        // RGB and alpha are interleaved into one temporary RGBA copy. For example, a width of 3
        // gives a stride of 12.
        std::unique_ptr<std::uint8_t[]> rgba(new (std::nothrow) std::uint8_t[std::size_t(in.width) * in.height * 4]);
        if (!rgba) return error.set(ErrorCode::OutOfMemory, "Out of memory");
        std::uint8_t* dst = rgba.get();
        for (std::uint32_t y = 0; y < in.height; ++y) {
            const std::uint8_t* rgb = in.row(y);
            const std::uint8_t* a = in.alphaRow(y);
            for (std::uint32_t x = 0; x < in.width; ++x, rgb += 3, dst += 4) {
                std::memcpy(dst, rgb, 3);
                dst[3] = a[x];
            }
        }
        imported = WebPPictureImportRGBA(&picture, rgba.get(), int(in.width * 4)) != 0;
    } else {
        imported = WebPPictureImportRGB(&picture, in.pixels, int(in.stride)) != 0;
    }
    if (!imported) return error.set(ErrorCode::OutOfMemory, "Out of memory");
    // out may already hold bytes. The encoded file is appended after them, and on failure out is
    // cut back to this size.
    const std::size_t startSize = out.size();
    picture.writer = appendBytes;
    picture.custom_ptr = &out;
    if (!WebPEncode(&config, &picture)) {
        out.resize(startSize);
        return encoderFailed(picture.error_code, error);
    }
    // The muxer is run only when the view carries a profile, EXIF or XMP.
    return !(in.icc || in.exif || in.xmp) || addMetadata(in, out, startSize, error);
}

}  // namespace qelvar::kit
