// TIFF reading over libtiff, from memory and without a word to the console.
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

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace qelvar::kit {

namespace {

// No single buffer libtiff or we allocate for one file may exceed this: an
// uncompressed strip of the largest picture within the kit's cap fits.
constexpr tmsize_t kMaxBlockBytes = tmsize_t(512) << 20;

struct MemoryFile {
    ByteSpan in;
    std::uint64_t pos = 0;
    std::string error;
};

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size <= 0 || file->pos >= file->in.size) return 0;
    const std::size_t n = std::min<std::uint64_t>(std::uint64_t(size), file->in.size - file->pos);
    std::memcpy(buffer, file->in.data + file->pos, n);
    file->pos += n;
    return tmsize_t(n);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = file->pos;
    else if (whence == SEEK_END) base = file->in.size;
    else if (whence != SEEK_SET) return toff_t(-1);
    const auto delta = std::int64_t(offset);  // libtiff passes negative relative offsets this way
    if (whence != SEEK_SET && delta < 0 && std::uint64_t(-(delta + 1)) >= base) return toff_t(-1);
    file->pos = whence == SEEK_SET ? offset : base + delta;
    return file->pos;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->in.size; }

// The data is already in memory: let libtiff read compressed strips in place.
// It only ever reads through the mapping when the file is opened for reading.
int mapProc(thandle_t handle, void** base, toff_t* size) {
    auto* file = static_cast<MemoryFile*>(handle);
    *base = const_cast<std::uint8_t*>(file->in.data);
    *size = file->in.size;
    return 1;
}
void unmapProc(thandle_t, void*, toff_t) {}

int keepFirstError(TIFF*, void* user, const char*, const char* fmt, va_list args) {
    auto* file = static_cast<MemoryFile*>(user);
    if (file->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, fmt, args);
        file->error = text;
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

TiffPtr openFromMemory(MemoryFile& file) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepFirstError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreWarning, &file);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxBlockBytes);
    TIFF* tif = TIFFClientOpenExt("TIFF IMAGE", "r", &file, readProc, writeProc, seekProc, closeProc, sizeProc,
                                  mapProc, unmapProc, options);
    TIFFOpenOptionsFree(options);
    return TiffPtr(tif);
}

// Where a stored pixel lands in the picture as it is meant to be seen.
// Orientations 5 to 8 store the picture on its side: rows become columns.
struct Placement {
    std::uint32_t width = 0, height = 0;  // as seen
    bool transpose = false, flipX = false, flipY = false;

    void place(std::uint32_t storedX, std::uint32_t storedY, std::uint32_t& x, std::uint32_t& y) const {
        x = transpose ? storedY : storedX;
        y = transpose ? storedX : storedY;
        if (flipX) x = width - 1 - x;
        if (flipY) y = height - 1 - y;
    }
};

Placement placementOf(TIFF* tif, std::uint32_t storedWidth, std::uint32_t storedHeight) {
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    Placement p;
    p.transpose = orientation >= ORIENTATION_LEFTTOP && orientation <= ORIENTATION_LEFTBOT;
    p.width = p.transpose ? storedHeight : storedWidth;
    p.height = p.transpose ? storedWidth : storedHeight;
    switch (orientation) {
    case ORIENTATION_TOPRIGHT: p.flipX = true; break;
    case ORIENTATION_BOTRIGHT: p.flipX = p.flipY = true; break;
    case ORIENTATION_BOTLEFT: p.flipY = true; break;
    case ORIENTATION_RIGHTTOP: p.flipX = true; break;
    case ORIENTATION_RIGHTBOT: p.flipX = p.flipY = true; break;
    case ORIENTATION_LEFTBOT: p.flipY = true; break;
    default: break;
    }
    return p;
}

// Premultiplied colour back to straight colour.
std::uint8_t unpremultiply(unsigned c, unsigned a) {
    if (a == 0) return 0;
    return std::uint8_t(std::min(255u, (c * 255 + a / 2) / a));
}

void putPixel(Picture& out, const Placement& at, std::uint32_t x, std::uint32_t y, Rgba c) {
    std::uint32_t ox, oy;
    at.place(x, y, ox, oy);
    std::uint8_t* row = out.row(oy);
    if (out.bpp() == 8) {
        row[ox] = c.r;
    } else {
        row[3 * ox] = c.r;
        row[3 * ox + 1] = c.g;
        row[3 * ox + 2] = c.b;
    }
    if (std::uint8_t* alpha = out.alphaRow(oy)) alpha[ox] = c.a;
}

// ---------------------------------------------------------------------------
// Our own sample reader: gray, palette, RGB and CMYK of any sample layout.

float halfToFloat(std::uint16_t h) {
    const int exponent = (h >> 10) & 0x1f;
    const int mantissa = h & 0x3ff;
    float value;
    if (exponent == 0) value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31) value = mantissa ? NAN : INFINITY;
    else value = std::ldexp(float(mantissa | 0x400), exponent - 25);
    return (h & 0x8000) ? -value : value;
}

struct SampleReader {
    unsigned bits = 8;
    std::uint16_t format = SAMPLEFORMAT_UINT;

    // The sample's stored bits. libtiff has already put whole-byte samples
    // into this machine's byte order; other widths are packed from the most
    // significant bit.
    std::uint64_t raw(const std::uint8_t* row, std::size_t index) const {
        if (bits % 8 == 0) {
            const std::uint8_t* p = row + index * (bits / 8);
            switch (bits) {
            case 8: return p[0];
            case 16: { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
            case 32: { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
            case 64: { std::uint64_t v; std::memcpy(&v, p, 8); return v; }
            default: break;  // 24, 40, 48, 56: byte order of this machine, little end first
            }
            std::uint64_t v = 0;
            for (unsigned i = bits / 8; i-- > 0;) v = (v << 8) | p[i];
            return v;
        }
        std::uint64_t bit = std::uint64_t(index) * bits;
        std::uint64_t v = 0;
        for (unsigned i = 0; i < bits; ++i, ++bit) v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1);
        return v;
    }

    // The sample scaled to 8 bits: integers by their range (signed ones
    // shifted so the smallest value is black), floats from 0.0 to 1.0.
    std::uint8_t to8(const std::uint8_t* row, std::size_t index) const {
        const std::uint64_t v = raw(row, index);
        if (format == SAMPLEFORMAT_IEEEFP) {
            double f;
            if (bits == 16) f = halfToFloat(std::uint16_t(v));
            else if (bits == 32) { float x; std::uint32_t u = std::uint32_t(v); std::memcpy(&x, &u, 4); f = x; }
            else { std::memcpy(&f, &v, 8); }
            if (!(f > 0.0)) return 0;  // also NaN
            return f >= 1.0 ? 255 : std::uint8_t(f * 255.0 + 0.5);
        }
        std::uint64_t u = v;
        if (format == SAMPLEFORMAT_INT) u = (v + (std::uint64_t(1) << (bits - 1))) & (~std::uint64_t(0) >> (64 - bits));
        if (bits >= 8) return std::uint8_t(u >> (bits - 8));
        const std::uint64_t max = (std::uint64_t(1) << bits) - 1;
        return std::uint8_t((u * 255 + max / 2) / max);
    }
};

enum class Model { Gray, GrayInverted, Palette, Rgb, Cmyk };

struct SampleLayout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t samplesPerPixel = 1;
    int colourChannels = 1;
    int alphaChannel = -1;        // index of the alpha sample, or -1
    bool alphaPremultiplied = false;
    bool separatePlanes = false;
    Model model = Model::Gray;
    SampleReader reader;
    std::vector<Rgba> palette;    // Model::Palette: 2^bits entries
};

bool describeSamples(TIFF* tif, std::uint16_t photometric, SampleLayout& s, std::string& error) {
    std::uint16_t bits = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    std::uint16_t extraCount = 0;
    std::uint16_t* extraKinds = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &s.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);

    const bool integer = format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT;
    const bool floating = format == SAMPLEFORMAT_IEEEFP && (bits == 16 || bits == 32 || bits == 64);
    if (bits == 0 || bits > 64 || !(integer || floating)) {
        error = "Unsupported TIFF sample format";
        return false;
    }
    s.reader = {bits, format};
    s.separatePlanes = planar == PLANARCONFIG_SEPARATE && s.samplesPerPixel > 1;
    s.colourChannels = int(s.samplesPerPixel) - int(extraCount);
    if (extraCount > 0 && s.colourChannels >= 1 &&
        (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA || extraKinds[0] == EXTRASAMPLE_UNASSALPHA)) {
        s.alphaChannel = s.colourChannels;
        s.alphaPremultiplied = extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }

    int needed = 1;
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK: s.model = Model::Gray; break;
    case PHOTOMETRIC_MINISWHITE: s.model = Model::GrayInverted; break;
    case PHOTOMETRIC_RGB: s.model = Model::Rgb; needed = 3; break;
    case PHOTOMETRIC_SEPARATED: s.model = Model::Cmyk; needed = 3; break;
    case PHOTOMETRIC_PALETTE: {
        s.model = Model::Palette;
        std::uint16_t *red, *green, *blue;
        if (!integer || bits > 16 || !TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) {
            error = "Unsupported TIFF palette";
            return false;
        }
        const std::size_t entries = std::size_t(1) << bits;
        // Some old writers stored 8-bit colour maps; real 16-bit maps have
        // entries above 255.
        const bool eightBit = std::all_of(red, red + entries, [](std::uint16_t v) { return v < 256; }) &&
                              std::all_of(green, green + entries, [](std::uint16_t v) { return v < 256; }) &&
                              std::all_of(blue, blue + entries, [](std::uint16_t v) { return v < 256; });
        const int shift = eightBit ? 0 : 8;
        s.palette.resize(entries);
        for (std::size_t i = 0; i < entries; ++i)
            s.palette[i] = {std::uint8_t(red[i] >> shift), std::uint8_t(green[i] >> shift), std::uint8_t(blue[i] >> shift), 255};
        break;
    }
    default:
        error = "Unsupported TIFF colour model";
        return false;
    }
    if (s.colourChannels < needed) {
        error = "Too few TIFF colour samples";
        return false;
    }
    return true;
}

// One strip or tile, with a buffer per plane that the pixels need.
struct Block {
    std::vector<std::vector<std::uint8_t>> planes;
    std::size_t rowBytes = 0;
};

Rgba samplePixel(const SampleLayout& s, const Block& block, std::uint32_t col, std::uint32_t row) {
    std::uint8_t v[5] = {0, 0, 0, 0, 255};
    const int channels = std::min(s.colourChannels, 4);
    auto at = [&](int channel) -> const std::uint8_t* {
        const auto& plane = block.planes[s.separatePlanes ? std::size_t(channel) : 0];
        return plane.data() + std::size_t(row) * block.rowBytes;
    };
    auto index = [&](int channel) { return s.separatePlanes ? std::size_t(col) : std::size_t(col) * s.samplesPerPixel + channel; };

    if (s.model == Model::Palette) {
        const std::uint64_t i = s.reader.raw(at(0), index(0));
        Rgba c = i < s.palette.size() ? s.palette[i] : Rgba{};
        if (s.alphaChannel >= 0) c.a = s.reader.to8(at(s.alphaChannel), index(s.alphaChannel));
        return c;
    }
    for (int c = 0; c < channels; ++c) v[c] = s.reader.to8(at(c), index(c));
    if (s.alphaChannel >= 0) {
        v[4] = s.reader.to8(at(s.alphaChannel), index(s.alphaChannel));
        if (s.alphaPremultiplied)
            for (int c = 0; c < channels; ++c) v[c] = unpremultiply(v[c], v[4]);
    }
    switch (s.model) {
    case Model::Gray: return {v[0], v[0], v[0], v[4]};
    case Model::GrayInverted: {
        const auto g = std::uint8_t(255 - v[0]);
        return {g, g, g, v[4]};
    }
    case Model::Rgb: return {v[0], v[1], v[2], v[4]};
    case Model::Cmyk: {
        const unsigned k = channels >= 4 ? 255u - v[3] : 255u;
        auto ink = [k](unsigned c) { return std::uint8_t(((255u - c) * k + 127) / 255); };
        return {ink(v[0]), ink(v[1]), ink(v[2]), v[4]};
    }
    case Model::Palette: break;
    }
    return {};
}

bool decodeSamples(TIFF* tif, std::uint16_t photometric, Picture& out, std::string& error) {
    SampleLayout s;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &s.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &s.height);
    if (!describeSamples(tif, photometric, s, error)) return false;
    const bool gray = s.model == Model::Gray || s.model == Model::GrayInverted;
    const Placement at = placementOf(tif, s.width, s.height);
    if (!out.create(at.width, at.height, gray ? 8 : 24, s.alphaChannel >= 0)) {
        error = out.lastError();
        return false;
    }

    const bool tiled = TIFFIsTiled(tif);
    std::uint32_t blockWidth = s.width, blockHeight = s.height;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &blockWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &blockHeight);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &blockHeight);
        blockHeight = std::min(blockHeight, s.height);
    }
    const tmsize_t blockBytes = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    Block block;
    block.rowBytes = std::size_t(tiled ? TIFFTileRowSize(tif) : TIFFScanlineSize(tif));
    const std::uint64_t samplesPerRow = std::uint64_t(blockWidth) * (s.separatePlanes ? 1 : s.samplesPerPixel);
    if (blockWidth == 0 || blockHeight == 0 || blockBytes <= 0 || blockBytes > kMaxBlockBytes ||
        block.rowBytes * 8 < samplesPerRow * s.reader.bits ||
        std::uint64_t(block.rowBytes) * blockHeight > std::uint64_t(blockBytes)) {
        error = "Bad TIFF strip or tile layout";
        return false;
    }
    // Only the planes that make up a pixel are read: colours (at most four) and alpha.
    const int planesNeeded = s.separatePlanes ? (s.alphaChannel >= 0 ? s.alphaChannel + 1 : std::min(s.colourChannels, 4)) : 1;
    block.planes.assign(std::size_t(planesNeeded), std::vector<std::uint8_t>(std::size_t(blockBytes)));

    for (std::uint32_t y0 = 0; y0 < s.height; y0 += blockHeight) {
        const std::uint32_t rows = std::min(blockHeight, s.height - y0);
        for (std::uint32_t x0 = 0; x0 < s.width; x0 += blockWidth) {
            for (int p = 0; p < planesNeeded; ++p) {
                const bool skip = s.separatePlanes && p >= std::min(s.colourChannels, 4) && p != s.alphaChannel;
                if (skip) continue;
                const auto sample = std::uint16_t(p);
                const tmsize_t got = tiled
                    ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, sample), block.planes[p].data(), blockBytes)
                    : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, sample), block.planes[p].data(), blockBytes);
                if (got < 0) return false;  // libtiff has said why
            }
            const std::uint32_t cols = std::min(blockWidth, s.width - x0);
            for (std::uint32_t r = 0; r < rows; ++r)
                for (std::uint32_t c = 0; c < cols; ++c) putPixel(out, at, x0 + c, y0 + r, samplePixel(s, block, c, r));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// libtiff's RGBA interface, for the colour models it converts.

bool decodeRgba(TIFF* tif, Picture& out, std::string& error) {
    char message[1024] = "";
    TIFFRGBAImage image;
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image, tif, 1, message)) {
        error = message[0] ? message : "Unsupported TIFF picture";
        return false;
    }
    struct End {
        TIFFRGBAImage* image;
        ~End() { TIFFRGBAImageEnd(image); }
    } end{&image};
    // Rows as stored: we place them ourselves, the same way as the sample reader.
    image.req_orientation = image.orientation;
    const bool alpha = image.alpha != 0;
    const Placement at = placementOf(tif, image.width, image.height);
    if (!out.create(at.width, at.height, 24, alpha)) {
        error = out.lastError();
        return false;
    }

    // Whole strips or tiles per band, so none is decoded twice.
    std::uint32_t unit = 1;
    if (TIFFIsTiled(tif)) TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<std::uint32_t>(unit, 1, image.height);
    const std::uint32_t band = unit * std::max<std::uint32_t>(1, 64 / unit);
    std::vector<std::uint32_t> raster(std::size_t(image.width) * std::min(band, image.height));

    for (std::uint32_t y0 = 0; y0 < image.height; y0 += band) {
        const std::uint32_t rows = std::min(band, image.height - y0);
        image.row_offset = int(y0);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, raster.data(), image.width, rows)) return false;  // libtiff has said why
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint32_t* src = raster.data() + std::size_t(r) * image.width;
            for (std::uint32_t x = 0; x < image.width; ++x) {
                const std::uint32_t p = src[x];
                Rgba c{std::uint8_t(TIFFGetR(p)), std::uint8_t(TIFFGetG(p)), std::uint8_t(TIFFGetB(p)), std::uint8_t(TIFFGetA(p))};
                // libtiff hands out colours multiplied by alpha, whatever the file stored.
                if (alpha) c = {unpremultiply(c.r, c.a), unpremultiply(c.g, c.a), unpremultiply(c.b, c.a), c.a};
                putPixel(out, at, x, y0 + r, c);
            }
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

}  // namespace

bool decodeTiff(ByteSpan in, Picture& out, std::string& error) {
    if (!hasTiffSignature(in)) {
        error = "Not a TIFF file";
        return false;
    }
    silenceGlobalHandlers();
    MemoryFile file;
    file.in = in;
    TiffPtr tif = openFromMemory(file);
    if (!tif) {
        error = file.error.empty() ? "Cannot read TIFF header" : file.error;
        return false;
    }
    // Complaints about odd tags while reading the directory do not spoil the pixels.
    file.error.clear();
    std::uint32_t width = 0, height = 0;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) ||
        width == 0 || height == 0) {
        error = "TIFF picture without size";
        return false;
    }
    if (!Picture::fitsMemoryCap(width, height, 8)) {
        error = kMaxMemoryError;
        return false;
    }
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) {
        std::uint16_t samples = 1;
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    bool ok;
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_SEPARATED:
    case PHOTOMETRIC_PALETTE: ok = decodeSamples(tif.get(), photometric, out, error); break;
    default: ok = decodeRgba(tif.get(), out, error); break;
    }
    // libtiff fills what a damaged strip lacks and goes on after reporting an
    // error; a picture it had to patch up is refused, as other readers do.
    if (ok && !file.error.empty()) ok = false;
    if (!ok) {
        if (error.empty()) error = file.error.empty() ? "Bad TIFF data" : file.error;
        out.destroy();
        return false;
    }
    readResolution(tif.get(), out);
    return true;
}

}  // namespace qelvar::kit
