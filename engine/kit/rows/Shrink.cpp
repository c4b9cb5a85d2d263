// QIShrink: every new pixel is the plain average of the source pixels in its
// box. Box X of a new width nw over a width w covers source columns
// floor(X·w/nw) up to floor((X+1)·w/nw), excluded; rows likewise. As nw ≤ w
// no box is empty. Sums are exact integers; the one division per pixel
// rounds half up.
//
// The work is one pass per direction. Down the picture, the rows of a box
// are added column by column into a row of column sums: byte-wide adds over
// whole rows, which the compiler turns into vector code. Across, each box
// adds its few column sums, once per output row instead of once per source
// row. The division by the box size is a multiplication by its reciprocal.
#include "engine/kit/rows/Shrink.h"

#include "engine/kit/rows/PackedPixels.h"
#include "engine/kit/Picture.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace qelvar::kit {

namespace {

std::vector<std::uint32_t> boxEdges(std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> edges(std::size_t(to) + 1);
    for (std::uint32_t i = 0; i <= to; ++i) edges[i] = std::uint32_t(std::uint64_t(i) * from / to);
    return edges;
}

// (sum + count/2) / count, exactly, for any sum ≤ 255·count. With
// m = ceil(2^54 / count) and n = sum + count/2 < 256·count, n·m / 2^54 exceeds
// n / count by less than n·count / (count·2^54) < 1/count while count ≤ 2^23,
// too little to reach the next whole number; and n·m < 2^62 + 256·count fits
// in 64 bits. Larger boxes, met only when shrinking to a few pixels, divide.
class BoxAverage {
public:
    explicit BoxAverage(std::uint64_t count)
        : m_count(count), m_multiplier(count <= kMaxCount ? ((std::uint64_t(1) << kShift) + count - 1) / count : 0) {}
    std::uint8_t operator()(std::uint64_t sum) const {
        const std::uint64_t n = sum + m_count / 2;
        return std::uint8_t(m_multiplier ? (n * m_multiplier) >> kShift : n / m_count);
    }

private:
    static constexpr int kShift = 54;
    static constexpr std::uint64_t kMaxCount = std::uint64_t(1) << 23;
    std::uint64_t m_count;
    std::uint64_t m_multiplier;
};

// Column sums of a box's rows. Written in fixed blocks of 16 so that the
// compiler vectorises them at the project's usual optimisation level.
template <typename Sum>
void setRow(Sum* __restrict sums, const std::uint8_t* __restrict row, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (std::size_t j = 0; j < 16; ++j) sums[i + j] = row[i + j];
    for (; i < n; ++i) sums[i] = row[i];
}

template <typename Sum>
void addRow(Sum* __restrict sums, const std::uint8_t* __restrict row, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (std::size_t j = 0; j < 16; ++j) sums[i + j] += row[i + j];
    for (; i < n; ++i) sums[i] += row[i];
}

// The box that source line y falls in: the last box whose first line is at
// most y.
std::uint32_t boxOf(std::uint64_t y, std::uint32_t from, std::uint32_t to) {
    return std::uint32_t(((y + 1) * to - 1) / from);
}

}  // namespace

class BoxShrink::Impl {
public:
    virtual ~Impl() = default;
    virtual std::int64_t add(std::uint32_t y, const std::uint8_t* row) = 0;
};

namespace {

// `Channels` (3 or 1) interleaved 8-bit planes. Sum holds a column of one
// box: up to 255 times the tallest box height.
template <int Channels, typename Sum>
class PlaneShrink final : public BoxShrink::Impl {
public:
    PlaneShrink(std::uint32_t w, std::uint32_t h, std::uint32_t nw, std::uint32_t nh, std::uint8_t* dst,
                std::size_t dstStride)
        : m_h(h), m_nw(nw), m_nh(nh), m_dst(dst), m_dstStride(dstStride), m_xs(boxEdges(w, nw)), m_ys(boxEdges(h, nh)),
          m_narrow(w / nw), m_low(h / nh),
          // Box sides take only two lengths each, floor and floor + 1, so
          // there are at most four box sizes to divide by.
          m_average{{BoxAverage(m_low * m_narrow), BoxAverage(m_low * (m_narrow + 1))},
                    {BoxAverage((m_low + 1) * m_narrow), BoxAverage((m_low + 1) * (m_narrow + 1))}},
          m_columns(std::size_t(w) * Channels) {}

    std::int64_t add(std::uint32_t y, const std::uint8_t* row) override {
        const std::uint32_t Y = boxOf(y, m_h, m_nh);
        if (m_rowsInBox == 0) {
            setRow(m_columns.data(), row, m_columns.size());
        } else {
            addRow(m_columns.data(), row, m_columns.size());
        }
        const std::uint32_t boxHeight = m_ys[Y + 1] - m_ys[Y];
        if (++m_rowsInBox < boxHeight) return -1;
        m_rowsInBox = 0;
        emit(Y, boxHeight);
        return Y;
    }

private:
    // Across: each output pixel adds its box's few column sums. Everything
    // the loop reads is copied out of the object first: a byte stored
    // through d could alias any member, which would be reloaded on every pixel.
    void emit(std::uint32_t Y, std::uint32_t boxHeight) {
        const BoxAverage rowAverage[2] = {m_average[boxHeight - m_low][0], m_average[boxHeight - m_low][1]};
        const Sum* const columns = m_columns.data();
        const std::uint32_t* const xs = m_xs.data();
        const std::uint32_t nw = m_nw;
        const std::uint64_t narrow = m_narrow;
        std::uint8_t* d = m_dst + Y * m_dstStride;
        for (std::uint32_t X = 0; X < nw; ++X, d += Channels) {
            const Sum* column = columns + std::size_t(xs[X]) * Channels;
            const std::uint32_t boxWidth = xs[X + 1] - xs[X];
            const BoxAverage& divide = rowAverage[boxWidth - narrow];
            // Three named sums stay in registers; an array of them went
            // through memory on every column.
            if constexpr (Channels == 3) {
                std::uint64_t r = 0, g = 0, b = 0;
                for (std::uint32_t x = 0; x < boxWidth; ++x, column += 3) {
                    r += column[0];
                    g += column[1];
                    b += column[2];
                }
                d[0] = divide(r);
                d[1] = divide(g);
                d[2] = divide(b);
            } else {
                std::uint64_t v = 0;
                for (std::uint32_t x = 0; x < boxWidth; ++x) v += column[x];
                d[0] = divide(v);
            }
        }
    }

    std::uint32_t m_h, m_nw, m_nh;
    std::uint8_t* m_dst;
    std::size_t m_dstStride;
    std::vector<std::uint32_t> m_xs, m_ys;
    std::uint64_t m_narrow, m_low;
    BoxAverage m_average[2][2];
    std::vector<Sum> m_columns;
    std::uint32_t m_rowsInBox = 0;  // rows of the current box added so far
};

// The narrowest column sum that cannot overflow for the tallest box.
template <int Channels>
std::unique_ptr<BoxShrink::Impl> planeShrink(std::uint32_t w, std::uint32_t h, std::uint32_t nw, std::uint32_t nh,
                                             std::uint8_t* dst, std::size_t dstStride) {
    const std::uint64_t tallest = h / nh + 1;
    if (tallest * 255 <= std::numeric_limits<std::uint16_t>::max())
        return std::make_unique<PlaneShrink<Channels, std::uint16_t>>(w, h, nw, nh, dst, dstStride);
    if (tallest * 255 <= std::numeric_limits<std::uint32_t>::max())
        return std::make_unique<PlaneShrink<Channels, std::uint32_t>>(w, h, nw, nh, dst, dstStride);
    return std::make_unique<PlaneShrink<Channels, std::uint64_t>>(w, h, nw, nh, dst, dstStride);
}

void shrinkPlanes(int channels, const std::uint8_t* src, std::size_t srcStride, std::uint32_t w, std::uint32_t h,
                  std::uint8_t* dst, std::size_t dstStride, std::uint32_t nw, std::uint32_t nh) {
    BoxShrink shrink(w, h, nw, nh, channels, dst, dstStride);
    for (std::uint32_t y = 0; y < h; ++y) shrink.add(y, src + y * srcStride);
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

// The averages of a palette picture repeat: flat areas give the same colour
// box after box. Each colour's search over the palette is remembered in a
// small table, so that most boxes cost a look-up, not a pass over 256 entries.
class NearestIndexCache {
public:
    explicit NearestIndexCache(const std::vector<Rgba>& palette) : m_palette(palette) {}

    unsigned operator()(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        const std::uint32_t colour = std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
        Slot& slot = m_slots[(colour * 2654435761u) >> (32 - kSlotBits)];
        if (slot.colour != colour + 1) slot = {colour + 1, nearestIndex(m_palette, r, g, b)};
        return slot.index;
    }

private:
    static constexpr int kSlotBits = 12;
    struct Slot {
        std::uint32_t colour = 0;  // the colour + 1; 0 for an empty slot
        unsigned index = 0;
    };
    const std::vector<Rgba>& m_palette;
    std::vector<Slot> m_slots = std::vector<Slot>(std::size_t(1) << kSlotBits);
};

}  // namespace

BoxShrink::BoxShrink(std::uint32_t w, std::uint32_t h, std::uint32_t nw, std::uint32_t nh, int channels,
                     std::uint8_t* dst, std::size_t dstStride)
    : m_impl(channels == 3 ? planeShrink<3>(w, h, nw, nh, dst, dstStride)
                           : planeShrink<1>(w, h, nw, nh, dst, dstStride)) {}

BoxShrink::~BoxShrink() = default;

std::int64_t BoxShrink::add(std::uint32_t y, const std::uint8_t* row) { return m_impl->add(y, row); }

bool Picture::qiShrink(std::uint32_t newWidth, std::uint32_t newHeight) {
    if (!isValid()) {
        m_error.set(ErrorCode::Unsupported, "QIShrink: empty picture");
        return false;
    }
    if (newWidth > m_width || newHeight > m_height) {
        m_error.set(ErrorCode::Unsupported, "QIShrink can't enlarge image");
        return false;
    }
    if (newWidth == 0 || newHeight == 0) {
        m_error.set(ErrorCode::Unsupported, "QIShrink: empty size");
        return false;
    }
    if (newWidth == m_width && newHeight == m_height) return true;

    Picture result;
    if (!result.create(newWidth, newHeight, m_bpp, m_alpha != nullptr)) {
        m_error = result.error();
        return false;
    }
    if (m_bpp == 24) {
        shrinkPlanes(3, m_pixels.get(), m_stride, m_width, m_height, result.m_pixels.get(), result.m_stride, newWidth,
                     newHeight);
    } else {
        // A palette picture keeps its depth: average in colour, then take the
        // nearest palette entry.
        Picture wide(*this);
        wide.removeAlpha();
        if (!wide.isValid() || !wide.increaseBpp(24)) {  // a copy refused memory, or the widening did
            m_error = wide.error();
            return false;
        }
        Picture small;
        if (!small.create(newWidth, newHeight, 24)) {
            m_error = small.error();
            return false;
        }
        shrinkPlanes(3, wide.m_pixels.get(), wide.m_stride, m_width, m_height, small.m_pixels.get(), small.m_stride,
                     newWidth, newHeight);
        result.m_palette = m_palette;
        NearestIndexCache nearest(m_palette);
        for (std::uint32_t y = 0; y < newHeight; ++y) {
            const std::uint8_t* s = small.row(y);
            std::uint8_t* d = result.row(y);
            for (std::uint32_t x = 0; x < newWidth; ++x)
                setIndex(d, x, m_bpp, nearest(s[3 * x], s[3 * x + 1], s[3 * x + 2]));
        }
    }
    if (m_alpha)
        shrinkPlanes(1, m_alpha.get(), m_width, m_width, m_height, result.m_alpha.get(), newWidth, newWidth, newHeight);
    result.m_quality = m_quality;
    result.m_xDpi = m_xDpi;
    result.m_yDpi = m_yDpi;
    result.m_icc = m_icc;
    destroy();  // the large buffer goes back for the next picture's decode
    *this = std::move(result);
    return true;
}

}  // namespace qelvar::kit
