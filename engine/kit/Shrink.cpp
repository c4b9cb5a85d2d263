// QIShrink: every new pixel is the plain average of the source pixels in its
// box. Box X of a new width nw over a width w covers source columns
// floor(X·w/nw) up to floor((X+1)·w/nw), excluded; rows likewise. As nw ≤ w
// no box is empty. Sums are exact integers; the one division per pixel
// rounds half up.
#include "engine/kit/Picture.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qelvar::kit {

namespace {

std::vector<std::uint32_t> boxEdges(std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> edges(std::size_t(to) + 1);
    for (std::uint32_t i = 0; i <= to; ++i) edges[i] = std::uint32_t(std::uint64_t(i) * from / to);
    return edges;
}

// Shrinks `channels` interleaved 8-bit planes. Each source row is read once:
// its horizontal box sums are added into the accumulator of the output row
// it belongs to, and the accumulator is divided out when the box is complete.
void shrinkPlanes(const std::uint8_t* src, std::size_t srcStride, std::uint32_t w, std::uint32_t h,
                  std::uint8_t* dst, std::size_t dstStride, std::uint32_t nw, std::uint32_t nh, int channels) {
    const auto xs = boxEdges(w, nw);
    const auto ys = boxEdges(h, nh);
    std::vector<std::uint64_t> acc(std::size_t(nw) * channels);
    for (std::uint32_t Y = 0; Y < nh; ++Y) {
        std::fill(acc.begin(), acc.end(), 0);
        for (std::uint32_t y = ys[Y]; y < ys[Y + 1]; ++y) {
            const std::uint8_t* s = src + y * srcStride;
            std::uint64_t* a = acc.data();
            for (std::uint32_t X = 0; X < nw; ++X, a += channels) {
                const std::uint32_t x0 = xs[X], x1 = xs[X + 1];
                if (channels == 3) {
                    std::uint32_t r = 0, g = 0, b = 0;
                    for (std::uint32_t x = x0; x < x1; ++x) {
                        r += s[3 * x];
                        g += s[3 * x + 1];
                        b += s[3 * x + 2];
                    }
                    a[0] += r;
                    a[1] += g;
                    a[2] += b;
                } else {
                    std::uint32_t v = 0;
                    for (std::uint32_t x = x0; x < x1; ++x) v += s[x];
                    a[0] += v;
                }
            }
        }
        const std::uint64_t rows = ys[Y + 1] - ys[Y];
        std::uint8_t* d = dst + Y * dstStride;
        const std::uint64_t* a = acc.data();
        for (std::uint32_t X = 0; X < nw; ++X) {
            const std::uint64_t count = rows * (xs[X + 1] - xs[X]);
            for (int c = 0; c < channels; ++c, ++a) *d++ = std::uint8_t((*a + count / 2) / count);
        }
    }
}

unsigned nearestIndex(const std::vector<Rgba>& palette, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    unsigned best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (unsigned i = 0; i < palette.size(); ++i) {
        const int dr = palette[i].r - r, dg = palette[i].g - g, db = palette[i].b - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}

}  // namespace

bool Picture::qiShrink(std::uint32_t newWidth, std::uint32_t newHeight) {
    if (!isValid()) {
        m_lastError = "QIShrink: empty picture";
        return false;
    }
    if (newWidth > m_width || newHeight > m_height) {
        m_lastError = "QIShrink can't enlarge image";
        return false;
    }
    if (newWidth == 0 || newHeight == 0) {
        m_lastError = "QIShrink: empty size";
        return false;
    }
    if (newWidth == m_width && newHeight == m_height) return true;

    Picture result;
    if (!result.create(newWidth, newHeight, m_bpp, m_alpha != nullptr)) {
        m_lastError = result.lastError();
        return false;
    }
    if (m_bpp == 24) {
        shrinkPlanes(m_pixels.get(), m_stride, m_width, m_height, result.m_pixels.get(), result.m_stride,
                     newWidth, newHeight, 3);
    } else {
        // A palette picture keeps its depth: average in colour, then take the
        // nearest palette entry.
        Picture wide(*this);
        wide.removeAlpha();
        if (!wide.increaseBpp(24)) {
            m_lastError = wide.lastError();
            return false;
        }
        Picture small;
        if (!small.create(newWidth, newHeight, 24)) {
            m_lastError = small.lastError();
            return false;
        }
        shrinkPlanes(wide.m_pixels.get(), wide.m_stride, m_width, m_height, small.m_pixels.get(), small.m_stride,
                     newWidth, newHeight, 3);
        result.m_palette = m_palette;
        for (std::uint32_t y = 0; y < newHeight; ++y) {
            const std::uint8_t* s = small.row(y);
            std::uint8_t* d = result.row(y);
            for (std::uint32_t x = 0; x < newWidth; ++x) {
                const unsigned index = nearestIndex(m_palette, s[3 * x], s[3 * x + 1], s[3 * x + 2]);
                const std::uint32_t bit = x * m_bpp;
                d[bit / 8] |= std::uint8_t(index << (8 - m_bpp - bit % 8));
            }
        }
    }
    if (m_alpha)
        shrinkPlanes(m_alpha.get(), m_width, m_width, m_height, result.m_alpha.get(), newWidth, newWidth, newHeight, 1);
    result.m_quality = m_quality;
    result.m_xDpi = m_xDpi;
    result.m_yDpi = m_yDpi;
    *this = std::move(result);
    return true;
}

}  // namespace qelvar::kit
