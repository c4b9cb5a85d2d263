// The imaging kit's picture: pixels of 1, 4, 8 or 24 bits, a palette for the
// smaller depths, an optional 8-bit alpha plane and the settings that travel
// with a picture (JPEG quality, resolution).
//
// Rules every operation keeps:
//  - nothing is ever shown or printed, nothing throws across this API: an
//    operation answers true or false and leaves its reason in error() (the
//    short text alone in lastError()); const operations, which threads may
//    share, report through their own Error argument instead;
//  - no picture holds more than kMaxPixelBytes of pixels, and the check is made
//    before anything that large is allocated, in arithmetic that cannot overflow.
//
// Rows are stored top-down. 24-bit pixels are R, G, B bytes (the order the
// codec libraries and the window's images take without conversion); smaller
// depths are packed most significant bits first, as BMP, PNG and PCX store them.
#pragma once

#include "engine/kit/Error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qelvar::kit {

// The kit's format codes. The six output formats keep the numbers that the
// cutting engine passes to save (JPG 3, BMP 1, GIF 2, PNG 4, JPC 12, JP2 11).
enum class Format : int {
    Unknown = 0,
    Bmp = 1,
    Gif = 2,
    Jpg = 3,
    Png = 4,
    Ico = 5,
    Tif = 6,
    Tga = 7,
    Pcx = 8,
    Wbmp = 9,
    Wmf = 10,
    Jp2 = 11,
    Jpc = 12,
    Pgx = 13,
    Pnm = 14,
    Ras = 15,
    Mng = 17,
    Ska = 18,
    Raw = 19,
    Webp = 20,
    Avif = 21,
    Heif = 22,
    Jxl = 23,
};

// Pixel bytes a picture may hold: width × height × bits ÷ 8. Fuzz builds set
// a lower cap so that each input costs milliseconds.
#ifndef QELVAR_MAX_PIXEL_BYTES
#define QELVAR_MAX_PIXEL_BYTES 268435456
#endif
inline constexpr std::uint64_t kMaxPixelBytes = QELVAR_MAX_PIXEL_BYTES;
inline constexpr const char* kMaxMemoryError = "CXIMAGE_MAX_MEMORY exceeded";
// Why a picture is refused by the cap, in words: "picture too large to hold
// whole: 12000 × 8000 at 24 bits needs 288 MB, the limit is 256 MiB".
std::string overMemoryCapText(std::uint64_t width, std::uint64_t height, int bits);

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A read-only window onto a picture's pixels, as the encoders take it. It lets
// the cutting engine hand a strip of a picture to an encoder without copying it.
struct PictureView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bpp = 24;                          // 1, 4, 8 or 24
    const std::uint8_t* pixels = nullptr;  // top row of the view
    std::size_t stride = 0;                // bytes from one row to the next
    std::uint32_t firstBit = 0;            // for 1/4/8 bits: pixel offset of the view's left edge in each row
    const Rgba* palette = nullptr;         // 2^bpp entries when bpp < 24
    std::size_t paletteSize = 0;
    const std::uint8_t* alpha = nullptr;  // top row of the alpha view, or null
    std::size_t alphaStride = 0;
    float quality = 90.0f;
    // GIF: more than 256 colours are reduced to 256 in one frame, rather
    // than kept exactly in tiles of their own tables.
    bool reduceColours = false;
    std::uint32_t xDpi = 0, yDpi = 0;   // 0: unknown
    const std::uint8_t* icc = nullptr;  // the pixels' ICC colour profile, or null
    std::size_t iccSize = 0;
    // EXIF (bare TIFF block) and XMP for the file, or null; view() leaves
    // them null, as only a run that keeps metadata writes them.
    const std::uint8_t* exif = nullptr;
    std::size_t exifSize = 0;
    const std::uint8_t* xmp = nullptr;
    std::size_t xmpSize = 0;

    const std::uint8_t* row(std::uint32_t y) const { return pixels + y * stride; }
    const std::uint8_t* alphaRow(std::uint32_t y) const { return alpha ? alpha + y * alphaStride : nullptr; }
    // The colour of pixel x of row y, whatever the depth.
    Rgba pixel(std::uint32_t x, std::uint32_t y) const;
    // Row y as 24-bit RGB, width × 3 bytes at rgb.
    void rowAs24(std::uint32_t y, std::uint8_t* rgb) const;
};

// Columns left..right-1 and rows top..bottom-1 of a picture.
struct Box {
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return left >= right || top >= bottom; }
    friend bool operator==(const Box&, const Box&) = default;
};

// The box that crop keeps of a rectangle given as the caller has it: reversed
// pairs swapped, then bounds clamped to a width × height picture. Empty when
// nothing of the picture is left.
Box clampBox(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom, std::uint32_t width,
             std::uint32_t height);

class Picture {
public:
    Picture() = default;
    Picture(const Picture& other);
    Picture& operator=(const Picture& other);
    Picture(Picture&&) noexcept = default;
    Picture& operator=(Picture&&) noexcept = default;
    ~Picture() = default;

    // A new picture of the given size and depth; pixels are zero, a palette
    // picture gets a gray ramp. Refuses sizes over kMaxPixelBytes.
    bool create(std::uint32_t width, std::uint32_t height, int bpp, bool withAlpha = false);
    void destroy();
    bool isValid() const { return m_width != 0 && m_height != 0; }

    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    int bpp() const { return m_bpp; }
    std::size_t stride() const { return m_stride; }
    bool hasAlpha() const { return m_alpha != nullptr; }

    std::uint8_t* row(std::uint32_t y) { return m_pixels.get() + y * m_stride; }
    const std::uint8_t* row(std::uint32_t y) const { return m_pixels.get() + y * m_stride; }
    std::uint8_t* alphaRow(std::uint32_t y) { return m_alpha ? m_alpha.get() + std::size_t(y) * m_width : nullptr; }
    const std::uint8_t* alphaRow(std::uint32_t y) const {
        return m_alpha ? m_alpha.get() + std::size_t(y) * m_width : nullptr;
    }

    const std::vector<Rgba>& palette() const { return m_palette; }
    // Sets the palette of a 1/4/8-bit picture; missing entries become black,
    // surplus ones are dropped, so every index a pixel can hold is defined.
    // Never allocates once the picture is created, so decoders may call it
    // between a codec library's jump point and its end.
    void setPalette(const std::vector<Rgba>& colours) { setPalette(colours.data(), colours.size()); }
    void setPalette(const Rgba* colours, std::size_t count);

    // Adds an alpha plane (all opaque) when there is none; false when memory is refused.
    bool enableAlpha();
    void removeAlpha();

    Rgba pixel(std::uint32_t x, std::uint32_t y) const { return view().pixel(x, y); }

    float quality() const { return m_quality; }
    void setQuality(float q) { m_quality = q > 0.0f ? q : 0.0f; }
    std::uint32_t xDpi() const { return m_xDpi; }
    std::uint32_t yDpi() const { return m_yDpi; }
    void setResolution(std::uint32_t xDpi, std::uint32_t yDpi) {
        m_xDpi = xDpi;
        m_yDpi = yDpi;
    }

    // The embedded ICC colour profile, which travels like the resolution into
    // every piece whose format can hold one. Only a profile of RGB data is
    // kept: pieces are always RGB, and a gray or CMYK profile would misdescribe
    // them. Null when there is none (or memory for it was refused: the
    // picture then simply has no profile).
    const std::vector<std::uint8_t>* iccProfile() const { return m_icc.get(); }
    void setIccProfile(const std::uint8_t* data, std::size_t size);

    // The file's EXIF block (bare TIFF, without the "Exif\0\0" mark) and
    // XMP packet, as it carried them. Unlike the profile they reach pieces
    // only when a run keeps metadata, and then made fit for them. Null when
    // there is none (or memory for it was refused).
    const std::vector<std::uint8_t>* exif() const { return m_exif.get(); }
    const std::vector<std::uint8_t>* xmp() const { return m_xmp.get(); }
    void setExif(const std::uint8_t* data, std::size_t size);
    void setXmp(const std::uint8_t* data, std::size_t size);
    // What the decoder met that cost no pixel but is worth a word (a JPEG
    // without its end marker); empty for a file without flaws.
    const std::string& decoderNote() const { return m_decoderNote; }
    void setDecoderNote(std::string note) { m_decoderNote = std::move(note); }

    // Profile, EXIF and XMP of another picture, shared with it.
    void copyMetadataFrom(const Picture& other) {
        m_icc = other.m_icc;
        m_exif = other.m_exif;
        m_xmp = other.m_xmp;
    }

    // Box-average shrink in place, depth kept. Enlarging in either direction is
    // refused ("QIShrink can't enlarge image"); the same size is a no-op.
    bool qiShrink(std::uint32_t newWidth, std::uint32_t newHeight);

    // Keeps columns left..right-1 and rows top..bottom-1, as clampBox has
    // them; an empty result is refused.
    bool crop(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);

    // Only 24 is supported: palette pictures are expanded, alpha is kept.
    bool increaseBpp(int bpp);

    // The whole picture, or a box the caller has already clamped to it.
    PictureView view() const;
    PictureView view(const Box& box) const;

    // Rows for drawing: 8-bit R, G, B, A per pixel, top-down, width × 4 bytes a row.
    void toRgba(std::vector<std::uint8_t>& out) const;

    // Why the last failed operation failed; its short text alone. The kit's
    // loading functions leave their reason here too.
    const Error& error() const { return m_error; }
    void setError(const Error& error) { m_error = error; }
    const std::string& lastError() const { return m_error.detail; }

    static std::size_t strideFor(std::uint32_t width, int bpp) {
        return (std::size_t(width) * std::size_t(bpp) + 7) / 8;
    }
    // True when a picture of that size and depth stays within kMaxPixelBytes.
    static bool fitsMemoryCap(std::uint64_t width, std::uint64_t height, int bpp);

private:
    void setGrayPalette();

    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    int m_bpp = 0;
    std::size_t m_stride = 0;
    std::unique_ptr<std::uint8_t[]> m_pixels;
    std::unique_ptr<std::uint8_t[]> m_alpha;  // width × height bytes, or null
    std::vector<Rgba> m_palette;
    float m_quality = 90.0f;
    std::uint32_t m_xDpi = 0, m_yDpi = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> m_icc;  // shared by copies: it never changes
    std::shared_ptr<const std::vector<std::uint8_t>> m_exif, m_xmp;
    std::string m_decoderNote;
    Error m_error;
};

}  // namespace qelvar::kit
