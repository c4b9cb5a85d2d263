#include "engine/cut/Pyramid.h"

#include <algorithm>
#include <cstring>

namespace qelvar {

std::vector<LevelSize> PyramidLevelSizes(std::uint32_t width, std::uint32_t height, const PyramidShape& shape) {
    std::vector<LevelSize> sizes;
    LevelSize size{width, height};
    for (int level = 0; level < shape.levels; ++level) {
        sizes.push_back(size);
        const std::uint32_t round = shape.roundUp ? 1 : 0;
        size = {std::max<std::uint32_t>((size.width + round) / 2, 1),
                std::max<std::uint32_t>((size.height + round) / 2, 1)};
    }
    return sizes;
}

TileSpan TileSpanOf(std::uint32_t index, std::uint32_t side, const PyramidShape& shape) {
    const std::uint64_t start = std::uint64_t(index) * shape.tileSize;
    const std::uint64_t begin = index == 0 ? 0 : start - shape.overlap;
    const std::uint64_t end = std::min<std::uint64_t>(start + shape.tileSize + shape.overlap, side);
    return {std::uint32_t(begin), std::uint32_t(end)};
}

// One level as its rows come: the row of tiles being filled, and the even
// row waiting for the odd one below it to make a row of the next level.
struct PyramidCut::Level {
    LevelSize size;
    std::uint32_t tileRow = 0;
    TileSpan span;                       // the rows of the row of tiles, overlap included
    std::unique_ptr<kit::Picture> band;  // tile size and overlaps high
    // Per channel, the column sums of the pair of rows being gathered.
    std::vector<std::uint16_t> sums, alphaSums;
};

PyramidCut::PyramidCut(ShapeFor shapeFor, Hand hand, const std::atomic<bool>& stop)
    : m_shapeFor(std::move(shapeFor)), m_hand(std::move(hand)), m_stop(stop) {}

PyramidCut::~PyramidCut() = default;

bool PyramidCut::fail(const std::string& why) {
    if (m_failure.empty()) m_failure = why;
    return false;
}

// One band a level, used again for each row of tiles: the tiles are copied
// out as they are handed on, so no band waits for its tiles to be encoded.
bool PyramidCut::newBand(Level& level) {
    const TileSpan span = TileSpanOf(level.tileRow, level.size.height, m_shape);
    if (!level.band) {
        level.band = std::make_unique<kit::Picture>();
        const std::uint32_t rows =
            std::min<std::uint64_t>(level.size.height, std::uint64_t(m_shape.tileSize) + 2 * m_shape.overlap);
        if (!level.band->create(level.size.width, rows, 24, m_withAlpha))
            return fail("no memory for a row of tiles: " + level.band->lastError());
    } else if (span.begin < level.span.end) {
        // The rows the row of tiles shares with the one above (its overlap) are in already.
        const std::uint32_t from = span.begin - level.span.begin, count = level.span.end - span.begin;
        kit::Picture& band = *level.band;
        std::memmove(band.row(0), band.row(from), band.stride() * count);
        if (m_withAlpha) std::memmove(band.alphaRow(0), band.alphaRow(from), std::size_t(level.size.width) * count);
    }
    level.span = span;
    return true;
}

kit::RowStream::Answer PyramidCut::begin(const Layout& layout) {
    // Rows from the bottom up, and a fourth byte that may be mere padding,
    // are settled on the whole picture first.
    if (layout.bottomUp || (layout.withAlpha && layout.alphaZeroIsPadding)) return Answer::Hold;
    m_width = layout.width;
    m_height = layout.height;
    m_rowsIn = 0;
    m_withAlpha = layout.withAlpha;
    m_stopped = false;
    m_failure.clear();
    m_shape = m_shapeFor(m_width, m_height);
    m_levels.clear();
    for (const LevelSize& size : PyramidLevelSizes(m_width, m_height, m_shape)) {
        Level& level = m_levels.emplace_back();
        level.size = size;
        if (!newBand(level)) return Answer::Stop;
    }
    for (std::size_t i = 0; i + 1 < m_levels.size(); ++i) {
        m_levels[i].sums.resize(std::size_t(m_levels[i].size.width) * 3);
        if (m_withAlpha) m_levels[i].alphaSums.resize(m_levels[i].size.width);
    }
    return Answer::Stream;
}

namespace {

// The column sums of a pair of rows: the first sets them, the second adds
// to them. Kept apart from the halving of columns so that both are plain
// loops the compiler makes wide.
// Blocks of a fixed size over pointers that cannot alias are what the
// compiler makes wide at -O2.
void addRow(const std::uint8_t* __restrict src, std::size_t count, std::uint16_t* __restrict sums, bool first) {
    constexpr std::size_t kBlock = 32;
    std::size_t i = 0;
    if (first) {
        for (; i + kBlock <= count; i += kBlock)
            for (std::size_t k = 0; k < kBlock; ++k) sums[i + k] = src[i + k];
        for (; i < count; ++i) sums[i] = src[i];
    } else {
        for (; i + kBlock <= count; i += kBlock)
            for (std::size_t k = 0; k < kBlock; ++k) sums[i + k] = std::uint16_t(sums[i + k] + src[i + k]);
        for (; i < count; ++i) sums[i] = std::uint16_t(sums[i] + src[i]);
    }
}

// A row of the next level from the column sums: each pixel the mean of a
// 2 × 2 block rounded half up, a lone last row (single) or column counting
// twice, so it is the mean of what there is.
template <int N>
void halveRow(const std::uint16_t* __restrict sums, std::uint32_t srcWidth, std::uint32_t outWidth, bool single,
              std::uint8_t* __restrict dst) {
    const int shift = single ? 1 : 2;
    const unsigned half = single ? 1 : 2;
    const std::uint32_t pairs = std::min(outWidth, srcWidth / 2);
    for (std::uint32_t x = 0; x < pairs; ++x)
        for (int c = 0; c < N; ++c)
            dst[x * N + c] = std::uint8_t((sums[2 * x * N + c] + sums[2 * x * N + N + c] + half) >> shift);
    if (pairs < outWidth)
        for (int c = 0; c < N; ++c) dst[pairs * N + c] = std::uint8_t((2 * sums[2 * pairs * N + c] + half) >> shift);
}

}  // namespace

bool PyramidCut::put(int index, std::uint32_t y) {
    Level& level = m_levels[std::size_t(index)];
    if (std::size_t(index) + 1 < m_levels.size()) {
        Level& next = m_levels[std::size_t(index) + 1];
        const std::uint32_t row = y - level.span.begin;
        const bool first = y % 2 == 0;
        addRow(level.band->row(row), level.sums.size(), level.sums.data(), first);
        if (m_withAlpha) addRow(level.band->alphaRow(row), level.alphaSums.size(), level.alphaSums.data(), first);
        const bool last = y + 1 == level.size.height;
        const std::uint32_t ny = y / 2;
        if ((!first || last) && ny < next.size.height) {
            const std::uint32_t nrow = ny - next.span.begin;
            halveRow<3>(level.sums.data(), level.size.width, next.size.width, first, next.band->row(nrow));
            if (m_withAlpha)
                halveRow<1>(level.alphaSums.data(), level.size.width, next.size.width, first,
                            next.band->alphaRow(nrow));
            if (!put(index + 1, ny)) return false;
        }
    }
    // A last row of tiles may lie wholly within the overlap of the one
    // before it, and so be complete as soon as that one is.
    while (y + 1 == level.span.end) {
        if (!handRow(index)) return false;
        if (++level.tileRow >= TileCount(level.size.height, m_shape.tileSize)) return true;
        if (!newBand(level)) return false;
    }
    return true;
}

bool PyramidCut::handRow(int index) {
    const Level& level = m_levels[std::size_t(index)];
    const kit::Picture& band = *level.band;
    const std::uint32_t height = level.span.end - level.span.begin;
    const std::uint32_t columns = TileCount(level.size.width, m_shape.tileSize);
    for (std::uint32_t c = 0; c < columns; ++c) {
        const TileSpan span = TileSpanOf(c, level.size.width, m_shape);
        const std::uint32_t width = span.end - span.begin;
        auto tile = std::make_shared<kit::Picture>();
        if (!tile->create(width, height, 24, m_withAlpha)) return fail("no memory for a tile: " + tile->lastError());
        for (std::uint32_t y = 0; y < height; ++y) {
            std::memcpy(tile->row(y), band.row(y) + std::size_t(span.begin) * 3, std::size_t(width) * 3);
            if (m_withAlpha) std::memcpy(tile->alphaRow(y), band.alphaRow(y) + span.begin, width);
        }
        tile->setResolution(m_settings.xDpi(), m_settings.yDpi());
        tile->setQuality(m_settings.quality());
        tile->copyMetadataFrom(m_settings);
        if (!m_hand({index, c, level.tileRow, std::move(tile), {0, 0, width, height}}))
            return fail("a tile could not be written");
    }
    return true;
}

bool PyramidCut::row(std::uint32_t y, const kit::PictureView& view) {
    if (m_stop) {
        m_stopped = true;
        return false;
    }
    if (!m_failure.empty() || m_levels.empty() || y != m_rowsIn || y >= m_height) return false;
    if (y == 0) {
        m_settings.setResolution(view.xDpi, view.yDpi);
        m_settings.setQuality(view.quality);
        if (view.icc) m_settings.setIccProfile(view.icc, view.iccSize);
    }
    Level& top = m_levels.front();
    const std::uint32_t row = y - top.span.begin;
    view.rowAs24(0, top.band->row(row));
    if (m_withAlpha) {
        if (const std::uint8_t* alpha = view.alphaRow(0))
            std::memcpy(top.band->alphaRow(row), alpha, m_width);
        else
            std::memset(top.band->alphaRow(row), 255, m_width);
    }
    ++m_rowsIn;
    return put(0, y);
}

void PyramidCut::cutWhole(const kit::Picture& picture) {
    Layout layout;
    layout.width = picture.width();
    layout.height = picture.height();
    layout.bpp = picture.bpp();
    layout.withAlpha = picture.hasAlpha();
    if (begin(layout) != Answer::Stream) return;
    for (std::uint32_t y = 0; y < picture.height(); ++y) {
        if (!row(y, picture.view({0, y, picture.width(), y + 1}))) return;
    }
}

}  // namespace qelvar
