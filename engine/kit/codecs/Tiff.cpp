// TIFF reading over libtiff, from memory or from a file in blocks, and
// without a word to the console.
//
// libtiff reports through handlers; ours are attached to each open file (so
// several threads can decode at once), keep the first error as the reason
// and tell libtiff the message was handled, so nothing reaches its global
// handlers, which are silenced as well for the few messages that carry no
// file.
//
// Two ways to the pixels, both strip by strip or tile by tile so that only
// the picture itself is ever whole in memory:
//  - gray, palette, RGB and CMYK of any depth and sample format go through
//    our own sample reader: libtiff's RGBA interface knows only 1, 2, 4, 8
//    and 16 unsigned bits, and common tools also write 12-bit, signed and
//    floating-point samples;
//  - every other colour model (YCbCr, CIE L*a*b*, LogLuv...) goes through the
//    RGBA interface, which converts it.
// Every orientation is turned to top-left, the way the picture is meant to be
// seen.
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/TiffPixels.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

namespace qelvar::kit {

namespace {

using tiff::kMaxBlockBytes;

// Photometric interpretations of camera raw data (DNG).
constexpr std::uint16_t kPhotometricCfa = 32803;
constexpr std::uint16_t kPhotometricLinearRaw = 34892;
using tiff::Placement;

// libtiff's handlers run inside its frames, so the first error is kept in a
// fixed buffer: nothing there may throw.
struct SourceFile {
    ByteInput* in = nullptr;
    std::uint64_t size = 0;
    std::uint64_t pos = 0;
    char error[256] = {};
    bool hasError() const { return error[0] != 0; }
    void clearError() { error[0] = 0; }
};

// libtiff says why in words only; these are the failures its words make plain.
ErrorCode codeOfLibraryError(const char* text) {
    const std::string_view t(text);
    if (t.find("beyond the") != std::string_view::npos && t.find("limit") != std::string_view::npos)
        return ErrorCode::OverMemoryCap;
    if (t.find("emory") != std::string_view::npos || t.find("No space") != std::string_view::npos)
        return ErrorCode::OutOfMemory;
    if (t.find("Read error") != std::string_view::npos || t.find("Seek error") != std::string_view::npos ||
        t.find("past end") != std::string_view::npos || t.find("the file ends") != std::string_view::npos)
        return ErrorCode::Truncated;
    return ErrorCode::Corrupt;
}

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<SourceFile*>(handle);
    if (size <= 0 || file->pos >= file->size) return 0;
    const std::size_t n =
        file->in->read(file->pos, static_cast<std::uint8_t*>(buffer),
                       std::size_t(std::min<std::uint64_t>(std::uint64_t(size), file->size - file->pos)));
    file->pos += n;
    return tmsize_t(n);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<SourceFile*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file->pos;
    else if (whence == SEEK_END)
        base = file->size;
    else if (whence != SEEK_SET)
        return toff_t(-1);
    const auto delta = std::int64_t(offset);  // libtiff passes negative relative offsets this way
    if (whence != SEEK_SET && delta < 0 && std::uint64_t(-(delta + 1)) >= base) return toff_t(-1);
    file->pos = whence == SEEK_SET ? offset : base + delta;
    return file->pos;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<SourceFile*>(handle)->size; }

// Nothing is mapped, not even bytes already in memory: libtiff's mapped
// reading takes damaged strips otherwise than its reading does, a picture
// must decode the same from memory and from its file, and a file cut short
// under the run must fail as a short read, never fault.
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// libtiff names the row it was at when a read came short, and a whole strip
// read at once is at no row (all ones): that says nothing, so the reason is
// told in words of the strip.
void explainShortStrip(char* text, std::size_t size) {
    unsigned row = 0;
    unsigned long long got = 0, expected = 0;
    if (std::sscanf(text, "Read error at scanline %u; got %llu bytes, expected %llu", &row, &got, &expected) == 3 &&
        row == 0xFFFFFFFFu)
        std::snprintf(text, size, "TIFF: the file ends inside a strip: %llu of its %llu bytes are there", got,
                      expected);
}

int keepFirstError(TIFF*, void* user, const char*, const char* fmt, va_list args) {
    auto* file = static_cast<SourceFile*>(user);
    if (!file->hasError()) {
        std::vsnprintf(file->error, sizeof file->error, fmt, args);
        explainShortStrip(file->error, sizeof file->error);
    }
    return 1;
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

void silenceGlobalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

bool hasTiffSignature(ByteSpan in) {
    if (in.size < 8) return false;
    const std::uint8_t* d = in.data;
    const bool little = d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0;
    const bool big = d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43);
    return little || big;
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr openSource(SourceFile& file) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepFirstError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreWarning, &file);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxBlockBytes);
    TIFF* tif = TIFFClientOpenExt("TIFF IMAGE", "r", &file, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                  unmapProc, options);
    TIFFOpenOptionsFree(options);
    return TiffPtr(tif);
}

// ---------------------------------------------------------------------------
// libtiff's RGBA interface, for the colour models it converts.

bool decodeRgba(TIFF* tif, Picture& out, Error& error) {
    char message[1024] = "";
    TIFFRGBAImage image;
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image, tif, 1, message)) {
        return error.set(ErrorCode::Unsupported, message[0] ? message : "Unsupported TIFF picture");
    }
    struct End {
        TIFFRGBAImage* image;
        ~End() { TIFFRGBAImageEnd(image); }
    } end{&image};
    // Rows as stored: we place them ourselves, the same way as the sample reader.
    image.req_orientation = image.orientation;
    const bool alpha = image.alpha != 0;
    const Placement at = tiff::placementOf(tif, image.width, image.height);
    if (!out.create(at.width, at.height, 24, alpha)) {
        error = out.error();
        return false;
    }

    // Whole strips or tiles per band, so none is decoded twice.
    std::uint32_t unit = 1;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<std::uint32_t>(unit, 1, image.height);
    const std::uint32_t band = unit * std::max<std::uint32_t>(1, 64 / unit);
    std::vector<std::uint32_t> raster(std::size_t(image.width) * std::min(band, image.height));
    std::vector<Rgba> run(image.width);

    for (std::uint32_t y0 = 0; y0 < image.height; y0 += band) {
        const std::uint32_t rows = std::min(band, image.height - y0);
        image.row_offset = int(y0);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, raster.data(), image.width, rows)) return false;  // libtiff has said why
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint32_t* src = raster.data() + std::size_t(r) * image.width;
            for (std::uint32_t x = 0; x < image.width; ++x) {
                const std::uint32_t p = src[x];
                Rgba& c = run[x];
                c = {std::uint8_t(TIFFGetR(p)), std::uint8_t(TIFFGetG(p)), std::uint8_t(TIFFGetB(p)),
                     std::uint8_t(TIFFGetA(p))};
                // libtiff hands out colours multiplied by alpha, whatever the file stored.
                if (alpha)
                    c = {tiff::unpremultiply(c.r, c.a), tiff::unpremultiply(c.g, c.a), tiff::unpremultiply(c.b, c.a),
                         c.a};
            }
            tiff::putRun(out, at, 0, y0 + r, run.data(), image.width);
        }
    }
    return true;
}

void readResolution(TIFF* tif, Picture& out) {
    float x = 0, y = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER) return;
    if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) || !TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) return;
    const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    auto dpi = [perInch](float v) -> std::uint32_t {
        const double d = double(v) * perInch;
        return d >= 1.0 && d < 1e6 ? std::uint32_t(d + 0.5) : 0;
    };
    out.setResolution(dpi(x), dpi(y));
}

// Uncompressed pixels take their full size in the file, so a file smaller
// than that cannot fill the picture it declares; it is refused before the
// picture is allocated. Compressed data can shrink a plain picture a
// thousandfold and is not judged by its size.
bool holdsUncompressedPixels(TIFF* tif, std::uint32_t height, std::size_t fileSize) {
    std::uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE) return true;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const std::uint64_t rowBytes = TIFFScanlineSize64(tif);  // one plane's row when planes are separate
    const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? std::max<std::uint16_t>(samples, 1) : 1;
    if (rowBytes == 0) return true;  // libtiff will say what is wrong
    return std::uint64_t(fileSize) / rowBytes / planes >= height;
}

}  // namespace

namespace {

bool decodeSource(SourceFile& file, Picture& out, ShrinkRequest* shrink, Error& error) {
    std::uint8_t head[8] = {};
    if (!hasTiffSignature(ByteSpan{head, file.in->read(0, head, sizeof head)})) {
        return error.set(ErrorCode::NotThisFormat, "Not a TIFF file");
    }
    silenceGlobalHandlers();
    TiffPtr tif = openSource(file);
    if (!tif) {
        if (!file.hasError()) return error.set(ErrorCode::Corrupt, "Cannot read TIFF header");
        return error.set(codeOfLibraryError(file.error), file.error);
    }
    // Complaints about odd tags while reading the directory do not spoil the pixels.
    file.clearError();
    std::uint32_t width = 0, height = 0;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0) {
        return error.set(ErrorCode::Corrupt, "TIFF picture without size");
    }
    // A picture to be held whole is refused before anything is read; one
    // whose rows may stream meets the cap only where it is held after all.
    if (!(shrink && shrink->stream) && !Picture::fitsMemoryCap(width, height, 8)) {
        return error.set(ErrorCode::OverMemoryCap, overMemoryCapText(width, height, 8));
    }
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) {
        std::uint16_t samples = 1;
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    // Camera raw files (DNG and its kin) are TIFF files whose first picture
    // may be the sensor's mosaic: that is for the camera raw reader.
    if (photometric == kPhotometricCfa || photometric == kPhotometricLinearRaw)
        return error.set(ErrorCode::NotThisFormat, "TIFF: camera raw data");
    if (!holdsUncompressedPixels(tif.get(), height, file.size))
        return error.set(ErrorCode::Truncated, "TIFF: file is truncated");

    // The settings come before the pixels, for a picture whose rows go on
    // to be cut as they come.
    readResolution(tif.get(), out);
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &iccSize, &icc))
        out.setIccProfile(static_cast<const std::uint8_t*>(icc), iccSize);
    bool ok;
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_SEPARATED:
    case PHOTOMETRIC_PALETTE: ok = tiff::decodeSamples(tif.get(), photometric, out, error, shrink); break;
    default: ok = decodeRgba(tif.get(), out, error); break;
    }
    // libtiff fills what a damaged strip lacks and goes on after reporting an
    // error; a picture it had to patch up is refused, as other readers do.
    if (ok && file.hasError()) ok = false;
    if (!ok) {
        out.destroy();
        if (error.failed()) return false;
        if (!file.hasError()) return error.set(ErrorCode::Corrupt, "Bad TIFF data");
        return error.set(codeOfLibraryError(file.error), file.error);
    }
    return true;
}

}  // namespace

bool decodeTiff(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error) {
    MemoryInput input(in.data, in.size);
    return decodeTiffInput(input, out, shrink, error);
}

bool decodeTiffInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error) {
    SourceFile file;
    file.in = &in;
    file.size = in.size();
    return decodeSource(file, out, shrink, error);
}

}  // namespace qelvar::kit
