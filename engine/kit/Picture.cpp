/*
 * Creates, copies, crops, widens and flattens pictures, checking each size against the pixel cap
 * before anything is allocated. An operation that fails puts a code and text in m_error and
 * returns false; an allocation failure never throws out of it. create() and copy assignment call
 * destroy() first, and destroy() hands both pixel planes to recyclePixelBytes. crop() instead
 * builds a whole new picture and moves it in. Views point straight into the picture's buffers, so
 * a view is only good while the picture is unchanged. Profile, EXIF and XMP are shared pointers to
 * vectors that never change, so a copy or crop shares them.
 */
#include "engine/kit/Picture.h"

#include "engine/kit/rows/PackedPixels.h"
#include "engine/kit/PixelMemory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace qelvar::kit {

// Three paths: a plain copy for 24 bits, a palette lookup per byte for 8 bits, and pixel() for 1
// and 4 bits. The alpha plane is ignored, since the output has only R, G and B.
void PictureView::rowAs24(std::uint32_t y, std::uint8_t* rgb) const {
    if (bpp == 24) {
        std::memcpy(rgb, row(y), std::size_t(width) * 3);
        return;
    }
    if (bpp == 8) {
        // Rows of streamed GIFs and palette PNGs are widened here, every pixel of them.
        const std::uint8_t* p = row(y) + firstBit;
        for (std::uint32_t x = 0; x < width; ++x) {
            Rgba c;
            // An index past the palette keeps Rgba's default of black, so a short palette is never
            // read past its end.
            if (p[x] < paletteSize) c = palette[p[x]];
            rgb[3 * x] = c.r;
            rgb[3 * x + 1] = c.g;
            rgb[3 * x + 2] = c.b;
        }
        return;
    }
    for (std::uint32_t x = 0; x < width; ++x) {
        const Rgba c = pixel(x, y);
        rgb[3 * x] = c.r;
        rgb[3 * x + 1] = c.g;
        rgb[3 * x + 2] = c.b;
    }
}

Rgba PictureView::pixel(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = row(y);
    Rgba c;
    if (bpp == 24) {
        c = {p[3 * x], p[3 * x + 1], p[3 * x + 2], 255};
    } else {
        // firstBit is the view's left edge within the packed row, so x counts from the view and
        // not from the picture.
        const unsigned index = getIndex(p, firstBit + x, bpp);
        if (index < paletteSize) c = palette[index];
        c.a = 255;
    }
    // alpha already points at the view's top-left pixel, so x and y are relative to the view. The
    // plane's value replaces the 255 set above.
    if (alpha) c.a = alpha[y * alphaStride + x];
    return c;
}

std::string overMemoryCapText(std::uint64_t width, std::uint64_t height, int bits) {
    // Up to 2^32 × 2^32 × 32 bits: the bytes are counted in megabytes from
    // the start so that nothing overflows.
    const long double bytes = static_cast<long double>(width) * height * bits / 8;
    // Long double holds the largest product, 2^69 bits, without wrapping. For example, 12000 ×
    // 8000 × 24 / 8 is 288,000,000 bytes, which rounds to 288 MB.
    const auto megabytes = static_cast<unsigned long long>(bytes / 1e6L + 0.5L);
    // With the default cap, 268435456 >> 20 gives 256 MiB. A cap under 1 MiB would shift to 0, so
    // it is printed in bytes instead.
    const auto limit = static_cast<unsigned long long>(kMaxPixelBytes >> 20);
    return "picture too large to hold whole: " + std::to_string(width) + " × " + std::to_string(height) + " at " +
           std::to_string(bits) + " bits needs " + std::to_string(megabytes) + " MB, the limit is " +
           (limit > 0 ? std::to_string(limit) + " MiB" : std::to_string(kMaxPixelBytes) + " bytes");
}

// The sizes are counted in bits, so 1- and 4-bit rows are measured exactly. With the default cap,
// capBits is 2147483648. A row 20000 pixels wide at 24 bits is 480000 bits, so at most 4473 rows
// fit.
bool Picture::fitsMemoryCap(std::uint64_t width, std::uint64_t height, int bpp) {
    // Each factor is at most 2^32, so the products are computed step by step
    // against the cap instead of in one expression that could wrap.
    if (width == 0 || height == 0) return true;
    const std::uint64_t capBits = kMaxPixelBytes * 8;
    if (width > capBits) return false;
    const std::uint64_t rowBits = width * std::uint64_t(bpp);
    if (rowBits > capBits) return false;
    return height <= capBits / rowBits;
}

namespace {

// Callers treat a null result as memory refused.
std::unique_ptr<std::uint8_t[]> allocateBytes(std::size_t bytes) { return allocatePixelBytes(bytes); }

}  // namespace

// The members start empty, so the destroy() inside the assignment has nothing to release.
Picture::Picture(const Picture& other) { *this = other; }

Picture& Picture::operator=(const Picture& other) {
    if (this == &other) return *this;
    // The target is emptied first, so a failed copy leaves an invalid picture with OutOfMemory,
    // never half a copy. Width and height are set only after every allocation has succeeded.
    destroy();
    if (other.isValid()) {
        const std::size_t bytes = other.m_stride * other.m_height;
        m_pixels = allocateBytes(bytes);
        if (!m_pixels) {
            m_error.set(ErrorCode::OutOfMemory, "Out of memory");
            return *this;
        }
        std::memcpy(m_pixels.get(), other.m_pixels.get(), bytes);
        if (other.m_alpha) {
            const std::size_t alphaBytes = std::size_t(other.m_width) * other.m_height;
            m_alpha = allocateBytes(alphaBytes);
            if (!m_alpha) {
                m_pixels.reset();
                m_error.set(ErrorCode::OutOfMemory, "Out of memory");
                return *this;
            }
            std::memcpy(m_alpha.get(), other.m_alpha.get(), alphaBytes);
        }
        try {
            m_palette = other.m_palette;
        } catch (const std::bad_alloc&) {
            m_pixels.reset();
            m_alpha.reset();
            m_error.set(ErrorCode::OutOfMemory, "Out of memory");
            return *this;
        }
        m_width = other.m_width;
        m_height = other.m_height;
        m_bpp = other.m_bpp;
        m_stride = other.m_stride;
    }
    // Quality, resolution and metadata are copied even when the source holds no pixels.
    m_quality = other.m_quality;
    m_xDpi = other.m_xDpi;
    m_yDpi = other.m_yDpi;
    copyMetadataFrom(other);
    return *this;
}

bool Picture::create(std::uint32_t width, std::uint32_t height, int bpp, bool withAlpha) {
    destroy();
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) {
        m_error.set(ErrorCode::Unsupported, "Unsupported bit depth");
        return false;
    }
    if (width == 0 || height == 0) {
        m_error.set(ErrorCode::Corrupt, "Empty picture");
        return false;
    }
    // The message names whichever plane breaks the cap. A 1-bit picture of 50000 × 40000 needs 2e9
    // bits, which fits, but its alpha plane needs 8 bits a pixel and does not, so the text reports
    // 8 bits.
    if (!fitsMemoryCap(width, height, bpp) || (withAlpha && !fitsMemoryCap(width, height, 8))) {
        m_error.set(ErrorCode::OverMemoryCap,
                    overMemoryCapText(width, height, fitsMemoryCap(width, height, bpp) ? 8 : bpp));
        return false;
    }
    const std::size_t stride = strideFor(width, bpp);
    // The picture's fields change only once this allocation succeeds. Zeroed pixels read as
    // palette index 0, or black at 24 bits.
    auto pixels = allocateBytes(stride * height);
    if (!pixels) {
        m_error.set(ErrorCode::OutOfMemory, "Out of memory");
        return false;
    }
    std::memset(pixels.get(), 0, stride * height);
    m_pixels = std::move(pixels);
    m_width = width;
    m_height = height;
    m_bpp = bpp;
    m_stride = stride;
    if (bpp < 24) {
        // Room for the largest palette now, so that setting one never allocates.
        try {
            m_palette.reserve(256);
        } catch (const std::bad_alloc&) {
            destroy();
            m_error.set(ErrorCode::OutOfMemory, "Out of memory");
            return false;
        }
        setGrayPalette();
    }
    if (withAlpha && !enableAlpha()) {
        destroy();
        m_error.set(ErrorCode::OutOfMemory, "Out of memory");
        return false;
    }
    return true;
}

// Each buffer's size is worked out from the fields before they are zeroed, so these two calls must
// come first. Quality, resolution, metadata and m_error are kept.
void Picture::destroy() {
    recyclePixelBytes(std::move(m_pixels), m_stride * m_height);
    recyclePixelBytes(std::move(m_alpha), std::size_t(m_width) * m_height);
    m_palette.clear();
    m_decoderNote.clear();
    m_width = m_height = 0;
    m_bpp = 0;
    m_stride = 0;
}

void Picture::setPalette(const Rgba* colours, std::size_t count) {
    if (m_bpp >= 24) return;
    // Every index the depth can hold gets an entry. For a 4-bit picture given 3 colours, there are
    // 16 entries, and all after the third are opaque black. At most 256 entries fit the capacity
    // reserved in create().
    m_palette.assign(std::size_t(1) << m_bpp, Rgba{0, 0, 0, 255});
    std::copy_n(colours, std::min(count, m_palette.size()), m_palette.begin());
}

void Picture::setGrayPalette() {
    if (m_bpp >= 24) return;
    const unsigned entries = 1u << m_bpp;
    m_palette.resize(entries);
    for (unsigned i = 0; i < entries; ++i) {
        // The ramp runs evenly from 0 to 255: 1 bit gives 0 and 255, and 4 bits give steps of 17.
        const auto v = std::uint8_t(i * 255 / (entries - 1));
        m_palette[i] = {v, v, v, 255};
    }
}

bool Picture::enableAlpha() {
    // A plane that already exists is kept with its values; it is not reset to opaque.
    if (m_alpha) return true;
    // A byte a pixel: for small depths the plane is far larger than the pixels.
    if (!isValid() || !fitsMemoryCap(m_width, m_height, 8)) return false;
    const std::size_t bytes = std::size_t(m_width) * m_height;
    m_alpha = allocateBytes(bytes);
    if (!m_alpha) return false;
    std::memset(m_alpha.get(), 255, bytes);
    return true;
}

// The plane is freed here directly, not passed to recyclePixelBytes.
void Picture::removeAlpha() { m_alpha.reset(); }

Box clampBox(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom, std::uint32_t width,
             std::uint32_t height) {
    // The pairs are swapped before clamping. For example, (-10, 50, 30, 20) on a 100 × 40 picture
    // becomes left 0, top 20, right 30, bottom 40. A box wholly to the right, such as 150 to 200,
    // clamps to 100 to 100 and is empty.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    return {std::uint32_t(std::clamp<std::int64_t>(left, 0, width)),
            std::uint32_t(std::clamp<std::int64_t>(top, 0, height)),
            std::uint32_t(std::clamp<std::int64_t>(right, 0, width)),
            std::uint32_t(std::clamp<std::int64_t>(bottom, 0, height))};
}

PictureView Picture::view() const { return view(Box{0, 0, m_width, m_height}); }

PictureView Picture::view(const Box& box) const {
    PictureView v;
    v.width = box.right - box.left;
    v.height = box.bottom - box.top;
    v.bpp = m_bpp;
    v.stride = m_stride;
    // Nothing is clamped here; the box must already lie inside the picture.
    if (m_bpp == 24) {
        v.pixels = m_pixels.get() + box.top * m_stride + std::size_t(box.left) * 3;
    } else {
        // At packed depths a pixel may begin partway through a byte. So the pointer stays at the
        // row start and firstBit holds the left edge; 8-bit pictures take this path too.
        v.pixels = m_pixels.get() + box.top * m_stride;
        v.firstBit = box.left;
    }
    v.palette = m_palette.empty() ? nullptr : m_palette.data();
    v.paletteSize = m_palette.size();
    if (m_alpha) {
        v.alpha = m_alpha.get() + std::size_t(box.top) * m_width + box.left;
        v.alphaStride = m_width;
    }
    v.quality = m_quality;
    v.xDpi = m_xDpi;
    v.yDpi = m_yDpi;
    if (m_icc) {
        v.icc = m_icc->data();
        v.iccSize = m_icc->size();
    }
    return v;
}

void Picture::setIccProfile(const std::uint8_t* data, std::size_t size) {
    // The old profile is dropped first, so any refusal below leaves the picture with no profile.
    m_icc.reset();
    // The header: its own length first, "acsp" at 36, the data's colour space at 16.
    constexpr std::size_t kHeaderBytes = 128;
    if (!data || size <= kHeaderBytes || std::memcmp(data + 36, "acsp", 4) != 0 ||
        std::memcmp(data + 16, "RGB ", 4) != 0)
        return;
    // The profile's own big-endian length must match the given size exactly, or nothing is kept.
    const std::size_t declared =
        std::size_t(data[0]) << 24 | std::size_t(data[1]) << 16 | std::size_t(data[2]) << 8 | data[3];
    if (declared != size) return;
    try {
        m_icc = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    } catch (const std::bad_alloc&) {
    }
}

namespace {

std::shared_ptr<const std::vector<std::uint8_t>> shareBytes(const std::uint8_t* data, std::size_t size) {
    // Empty data counts as none, so exif() and xmp() return null rather than an empty vector.
    if (!data || size == 0) return nullptr;
    try {
        return std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void Picture::setExif(const std::uint8_t* data, std::size_t size) { m_exif = shareBytes(data, size); }

void Picture::setXmp(const std::uint8_t* data, std::size_t size) { m_xmp = shareBytes(data, size); }

bool Picture::crop(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
    if (!isValid()) {
        m_error.set(ErrorCode::Unsupported, "Crop: empty picture");
        return false;
    }
    const Box box = clampBox(left, top, right, bottom, m_width, m_height);
    if (box.empty()) {
        m_error.set(ErrorCode::Unsupported, "Crop: empty rectangle");
        return false;
    }
    // A box covering the whole picture keeps the buffers as they are.
    if (box == Box{0, 0, m_width, m_height}) return true;

    const PictureView v = view(box);
    // The result is built in full before it replaces this picture, so a failure leaves the picture
    // unchanged with the reason in m_error.
    Picture result;
    if (!result.create(v.width, v.height, m_bpp, m_alpha != nullptr)) {
        m_error = result.error();
        return false;
    }
    // This replaces the gray ramp that create() gave the result.
    result.m_palette = m_palette;
    for (std::uint32_t y = 0; y < v.height; ++y) {
        if (m_bpp == 24) {
            std::memcpy(result.row(y), v.row(y), std::size_t(v.width) * 3);
        } else {
            // Packed pixels: the strip rarely starts on a byte boundary.
            std::uint8_t* dst = result.row(y);
            const std::uint8_t* src = v.row(y);
            for (std::uint32_t x = 0; x < v.width; ++x) setIndex(dst, x, m_bpp, getIndex(src, v.firstBit + x, m_bpp));
        }
        if (m_alpha) std::memcpy(result.alphaRow(y), v.alphaRow(y), v.width);
    }
    result.m_quality = m_quality;
    result.m_xDpi = m_xDpi;
    result.m_yDpi = m_yDpi;
    result.copyMetadataFrom(*this);
    *this = std::move(result);
    return true;
}

bool Picture::increaseBpp(int bpp) {
    if (bpp != 24) {
        m_error.set(ErrorCode::Unsupported, "Only 24 bits are supported");
        return false;
    }
    if (!isValid()) {
        m_error.set(ErrorCode::Unsupported, "Empty picture");
        return false;
    }
    // Going from 24 bits to 24 bits succeeds without copying. The alpha plane does not depend on
    // the depth, so it is never touched.
    if (m_bpp == 24) return true;
    if (!fitsMemoryCap(m_width, m_height, 24)) {
        m_error.set(ErrorCode::OverMemoryCap, overMemoryCapText(m_width, m_height, 24));
        return false;
    }
    const std::size_t stride = strideFor(m_width, 24);
    auto pixels = allocateBytes(stride * m_height);
    if (!pixels) {
        m_error.set(ErrorCode::OutOfMemory, "Out of memory");
        return false;
    }
    const PictureView v = view();
    for (std::uint32_t y = 0; y < m_height; ++y) {
        std::uint8_t* dst = pixels.get() + y * stride;
        for (std::uint32_t x = 0; x < m_width; ++x) {
            const unsigned index = getIndex(v.row(y), x, m_bpp);
            // An index past the palette becomes Rgba's default, which is black.
            const Rgba c = index < m_palette.size() ? m_palette[index] : Rgba{};
            dst[3 * x] = c.r;
            dst[3 * x + 1] = c.g;
            dst[3 * x + 2] = c.b;
        }
    }
    // The new buffer takes over from the old one here, which is freed directly rather than
    // recycled.
    m_pixels = std::move(pixels);
    m_stride = stride;
    m_bpp = 24;
    m_palette.clear();
    return true;
}

void Picture::toRgba(std::vector<std::uint8_t>& out) const {
    // A picture with no pixels yields an empty vector, and the loops do not run.
    out.resize(std::size_t(m_width) * m_height * 4);
    const PictureView v = view();
    std::uint8_t* dst = out.data();
    for (std::uint32_t y = 0; y < m_height; ++y) {
        const std::uint8_t* src = v.row(y);
        const std::uint8_t* a = v.alphaRow(y);
        // The 24-bit path reads alpha itself, using 255 when there is no plane. pixel() already
        // merges the plane for the other depths.
        if (m_bpp == 24) {
            for (std::uint32_t x = 0; x < m_width; ++x, dst += 4) {
                dst[0] = src[3 * x];
                dst[1] = src[3 * x + 1];
                dst[2] = src[3 * x + 2];
                dst[3] = a ? a[x] : 255;
            }
        } else {
            for (std::uint32_t x = 0; x < m_width; ++x, dst += 4) {
                const Rgba c = v.pixel(x, y);
                dst[0] = c.r;
                dst[1] = c.g;
                dst[2] = c.b;
                dst[3] = c.a;
            }
        }
    }
}

}  // namespace qelvar::kit
