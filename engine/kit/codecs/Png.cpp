// PNG over libpng 1.6 and zlib.
//
// libpng reports fatal errors through our error function, which jumps back to
// the one jump point of decodePng or encodePng; the library object is then
// destroyed and never reused. What must survive a jump lives in the Session,
// whose address the library holds.
#include "engine/kit/PackedPixels.h"
#include "engine/kit/Orientation.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/Exif.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <png.h>

namespace qelvar::kit {

namespace {

struct Session {
    ByteSpan in;
    std::size_t pos = 0;
    std::vector<std::uint8_t>* out = nullptr;
    std::unique_ptr<std::uint8_t[]> scratch;   // one row of interleaved alpha
    char message[200] = {};
    ErrorCode code = ErrorCode::Corrupt;   // what the next jump means, unless libpng jumps on its own
    bool memoryRefused = false;
};

Session& sessionOf(png_structp png) { return *static_cast<Session*>(png_get_error_ptr(png)); }

[[noreturn]] void onError(png_structp png, png_const_charp text) {
    Session& s = sessionOf(png);
    std::snprintf(s.message, sizeof s.message, "%s", text);
    if (s.memoryRefused) s.code = ErrorCode::OutOfMemory;
    png_longjmp(png, 1);
}

// Our own reasons for stopping libpng, with their codes.
[[noreturn]] void fail(png_structp png, ErrorCode code, const char* text) {
    sessionOf(png).code = code;
    png_error(png, text);
}

// libpng's allocations, noting a refusal so that its "out of memory" error is
// told from damaged data.
png_voidp allocate(png_structp png, png_alloc_size_t bytes) {
    void* p = std::malloc(bytes);
    if (!p) static_cast<Session*>(png_get_mem_ptr(png))->memoryRefused = true;
    return p;
}
void release(png_structp, png_voidp p) { std::free(p); }

// Benign faults (bad ancillary CRCs, palette indices past the palette) are
// warnings in libpng's reader; the picture is kept and nothing is printed.
void onWarning(png_structp, png_const_charp) {}

void readData(png_structp png, png_bytep dst, std::size_t length) {
    Session& s = *static_cast<Session*>(png_get_io_ptr(png));
    if (length > s.in.size - s.pos) fail(png, ErrorCode::Truncated, "PNG: unexpected end of data");
    std::memcpy(dst, s.in.data + s.pos, length);
    s.pos += length;
}

void writeData(png_structp png, png_bytep src, std::size_t length) {
    Session& s = *static_cast<Session*>(png_get_io_ptr(png));
    // An exception must not cross libpng's frames: it is caught here and
    // libpng is stopped its own way.
    bool ok = true;
    try {
        s.out->insert(s.out->end(), src, src + length);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) fail(png, ErrorCode::OutOfMemory, "Out of memory");
}

void flushData(png_structp) {}

bool allocateScratch(Session& s, std::size_t bytes) {
    s.scratch.reset(new (std::nothrow) std::uint8_t[bytes]);
    return s.scratch != nullptr;
}

// One sweep of rows as the file delivers them: the whole picture, or one pass
// of Adam7 interlacing, whose pixels land every dx columns from x0.
struct Sweep {
    std::uint32_t x0, dx, y0, dy, columns, rows;
};

// Gray+alpha or RGBA samples of one sweep row into the picture and its alpha plane.
void storeWithAlpha(const std::uint8_t* src, int channels, const Sweep& sweep, std::uint32_t y, Picture& out) {
    std::uint8_t* pixels = out.row(y);
    std::uint8_t* alpha = out.alphaRow(y);
    for (std::uint32_t i = 0, x = sweep.x0; i < sweep.columns; ++i, x += sweep.dx, src += channels) {
        if (channels == 4) {
            std::memcpy(pixels + 3 * std::size_t(x), src, 3);
            alpha[x] = src[3];
        } else {
            pixels[x] = src[0];
            alpha[x] = src[1];
        }
    }
}

// The kit keeps transparency in the alpha plane, never in the palette.
bool applyPaletteAlpha(Picture& out, const png_byte* trans, int count) {
    bool anyTransparent = false;
    for (int i = 0; i < count; ++i) anyTransparent |= trans[i] != 255;
    if (!anyTransparent) return true;
    if (!out.enableAlpha()) return false;
    const int bpp = out.bpp();
    for (std::uint32_t y = 0; y < out.height(); ++y) {
        const std::uint8_t* row = out.row(y);
        std::uint8_t* alpha = out.alphaRow(y);
        for (std::uint32_t x = 0; x < out.width(); ++x) {
            const unsigned index = getIndex(row, x, bpp);
            alpha[x] = int(index) < count ? trans[index] : 255;
        }
    }
    return true;
}

std::uint32_t pixelsPerMetreToDpi(png_uint_32 ppm) { return std::uint32_t(std::lround(ppm * 0.0254)); }

}  // namespace

bool decodePng(ByteSpan in, Picture& out, Error& error) {
    if (in.size < 8 || png_sig_cmp(in.data, 0, 8) != 0) {
        return error.set(ErrorCode::NotThisFormat, "Not a PNG file");
    }
    Session s;
    s.in = in;
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &s, onError, onWarning, &s, allocate, release);
    if (!png) {
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        out.destroy();
        return error.set(s.code, s.message);
    }
    png_set_read_fn(png, &s, readData);
    // libpng's own size limits are arbitrary; the kit's memory cap decides.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // Text, profiles and the like are never used, and libpng would allocate
    // and inflate whatever size such a chunk claims: skip them unread. The
    // EXIF block is kept for its orientation and the colour profile for the
    // pieces, both within the chunk size limit below.
    static constexpr png_byte kIgnored[] = "tEXt\0zTXt\0iTXt\0sPLT\0hIST\0pCAL\0sCAL\0bKGD\0cHRM\0gAMA\0sRGB\0sBIT\0tIME";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnored, int(sizeof kIgnored / 5));
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_chunk_malloc_max(png, 8 << 20);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    const bool palette = colourType == PNG_COLOR_TYPE_PALETTE;
    const bool gray = !(colourType & PNG_COLOR_MASK_COLOR);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    // Palettes stay palettes (2-bit ones widened to 8, the nearest depth the
    // kit holds), gray becomes 8-bit gray, everything else 24-bit; 16-bit
    // samples keep their high byte. A transparent colour or gray value becomes
    // an alpha channel, which ends up in the alpha plane.
    int bpp = 24;
    bool alphaChannel = false;
    if (palette) {
        bpp = depth == 1 ? 1 : depth == 4 ? 4 : 8;
        if (depth == 2) png_set_packing(png);
    } else {
        bpp = gray ? 8 : 24;
        png_set_strip_16(png);
        if (gray && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (transparency) png_set_tRNS_to_alpha(png);
        alphaChannel = transparency || (colourType & PNG_COLOR_MASK_ALPHA);
    }
    if (!out.create(width, height, bpp, alphaChannel)) fail(png, out.error().code, out.lastError().c_str());
    if (palette) {
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        // Nothing that may throw between libpng's jump point and its end.
        Rgba entries[256];
        count = std::clamp(count, 0, 256);
        for (int i = 0; i < count; ++i) entries[i] = {colours[i].red, colours[i].green, colours[i].blue, 255};
        out.setPalette(entries, std::size_t(count));
    }
    png_charp iccName = nullptr;
    png_bytep icc = nullptr;
    png_uint_32 iccSize = 0;
    int iccCompression = 0;
    if (png_get_iCCP(png, info, &iccName, &iccCompression, &icc, &iccSize)) out.setIccProfile(icc, iccSize);
    png_uint_32 xPpm = 0, yPpm = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &xPpm, &yPpm, &unit) && unit == PNG_RESOLUTION_METER)
        out.setResolution(pixelsPerMetreToDpi(xPpm), pixelsPerMetreToDpi(yPpm));
    else
        out.setResolution(0, 0);

    if (!alphaChannel) {
        // Straight into the picture's rows; libpng fills in interlaced passes itself.
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        if (png_get_rowbytes(png, info) != out.stride()) fail(png, ErrorCode::Unsupported, "PNG: unexpected row layout");
        for (int pass = 0; pass < passes; ++pass)
            for (std::uint32_t y = 0; y < height; ++y) png_read_row(png, out.row(y), nullptr);
    } else {
        // Colour and alpha part ways, so every row goes through one scratch row;
        // interlaced passes are placed here rather than by libpng, as its
        // merging of passes needs the whole interleaved row kept.
        png_read_update_info(png, info);
        const int channels = png_get_channels(png, info);
        const std::size_t rowBytes = png_get_rowbytes(png, info);
        if ((channels != 2 && channels != 4) || rowBytes != std::size_t(width) * channels)
            fail(png, ErrorCode::Unsupported, "PNG: unexpected row layout");
        if (!allocateScratch(s, rowBytes)) fail(png, ErrorCode::OutOfMemory, "Out of memory");
        const int passes = interlace == PNG_INTERLACE_ADAM7 ? 7 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            Sweep sweep{0, 1, 0, 1, width, height};
            if (passes == 7)
                sweep = {std::uint32_t(PNG_PASS_START_COL(pass)), 1u << PNG_PASS_COL_SHIFT(pass),
                         std::uint32_t(PNG_PASS_START_ROW(pass)), 1u << PNG_PASS_ROW_SHIFT(pass),
                         PNG_PASS_COLS(width, pass), PNG_PASS_ROWS(height, pass)};
            if (sweep.columns == 0) continue;
            for (std::uint32_t r = 0; r < sweep.rows; ++r) {
                png_read_row(png, s.scratch.get(), nullptr);
                storeWithAlpha(s.scratch.get(), channels, sweep, sweep.y0 + r * sweep.dy, out);
            }
        }
    }
    if (palette && transparency) {
        png_bytep trans = nullptr;
        int count = 0;
        png_get_tRNS(png, info, &trans, &count, nullptr);
        if (!applyPaletteAlpha(out, trans, count)) fail(png, ErrorCode::OutOfMemory, "Out of memory");
    }
    // An EXIF block may also follow the pixels.
    png_read_end(png, info);
    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    const int orientation = png_get_eXIf_1(png, info, &exifSize, &exif) ? exifOrientation(exif, exifSize) : 1;
    png_destroy_read_struct(&png, &info, nullptr);
    return applyOrientation(out, orientation, error);
}

bool encodePng(const PictureView& in, std::vector<std::uint8_t>& out, Error& error) {
    Session s;
    s.out = &out;
    const std::size_t startSize = out.size();
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &s, onError, onWarning, &s, allocate, release);
    if (!png) {
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.resize(startSize);
        return error.set(s.code == ErrorCode::Corrupt ? ErrorCode::Unsupported : s.code, s.message);
    }
    png_set_write_fn(png, &s, writeData, flushData);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    const bool alpha = in.alpha != nullptr;
    png_set_IHDR(png, info, in.width, in.height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // zlib's default level with libpng's adaptive filter choice per row.
    png_set_compression_level(png, 6);
    if (in.icc) {
        // libpng checks the profile; one it finds fault with is left out of
        // the piece rather than failing it.
        png_set_benign_errors(png, 1);
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, in.icc, png_uint_32(in.iccSize));
    }
    if (in.xDpi && in.yDpi)
        png_set_pHYs(png, info, png_uint_32(std::lround(in.xDpi / 0.0254)), png_uint_32(std::lround(in.yDpi / 0.0254)),
                     PNG_RESOLUTION_METER);
    png_write_info(png, info);
    if (alpha && !allocateScratch(s, std::size_t(in.width) * 4)) fail(png, ErrorCode::OutOfMemory, "Out of memory");
    for (std::uint32_t y = 0; y < in.height; ++y) {
        if (!alpha) {
            png_write_row(png, in.row(y));
            continue;
        }
        const std::uint8_t* rgb = in.row(y);
        const std::uint8_t* a = in.alphaRow(y);
        std::uint8_t* dst = s.scratch.get();
        for (std::uint32_t x = 0; x < in.width; ++x, rgb += 3, dst += 4) {
            std::memcpy(dst, rgb, 3);
            dst[3] = a[x];
        }
        png_write_row(png, s.scratch.get());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace qelvar::kit
