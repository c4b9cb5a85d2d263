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
    TileSpan span;  // the rows of the row of tiles, overlap included
    std::shared_ptr<kit::Picture> band;
    // Per channel, the sums of each pair of columns of the waiting row.
    std::vector<std::uint16_t> sums, alphaSums;
};

PyramidCut::PyramidCut(ShapeFor shapeFor, Hand hand, const std::atomic<bool>& stop)
    : m_shapeFor(std::move(shapeFor)), m_hand(std::move(hand)), m_stop(stop) {}

PyramidCut::~PyramidCut() = default;

bool PyramidCut::fail(const std::string& why) {
    if (m_failure.empty()) m_failure = why;
    return false;
}

bool PyramidCut::newBand(Level& level) {
    const TileSpan span = TileSpanOf(level.tileRow, level.size.height, m_shape);
    auto band = std::make_shared<kit::Picture>();
    if (!band->create(level.size.width, span.end - span.begin, 24, m_withAlpha))
        return fail("no memory for a row of tiles: " + band->lastError());
    // The rows the row of tiles shares with the one above (its overlap) are in already.
    if (level.band) {
        for (std::uint32_t y = span.begin; y < level.span.end; ++y) {
            std::memcpy(band->row(y - span.begin), level.band->row(y - level.span.begin), level.band->stride());
            if (m_withAlpha)
                std::memcpy(band->alphaRow(y - span.begin), level.band->alphaRow(y - level.span.begin),
                            level.size.width);
        }
    }
    level.band = std::move(band);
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
        m_levels[i].sums.resize(std::size_t(m_levels[i + 1].size.width) * 3);
        if (m_withAlpha) m_levels[i].alphaSums.resize(m_levels[i + 1].size.width);
    }
    return Answer::Stream;
}

namespace {

// Adds (or, for the first row of a pair, sets) the sums of each pair of
// columns; an odd last column kept alone counts twice, so every output
// pixel is a sum of four.
void addPairs(const std::uint8_t* src, std::uint32_t srcWidth, int channels, std::uint16_t* sums,
              std::uint32_t outWidth, bool first) {
    const std::size_t n = std::size_t(channels);
    for (std::uint32_t x = 0; x < outWidth; ++x) {
        const std::uint8_t* a = src + 2 * x * n;
        const std::uint8_t* b = 2 * x + 1 < srcWidth ? a + n : a;
        std::uint16_t* s = sums + x * n;
        for (std::size_t c = 0; c < n; ++c) s[c] = std::uint16_t((first ? 0 : s[c]) + a[c] + b[c]);
    }
}

void averageOf(const std::uint16_t* sums, std::size_t count, bool single, std::uint8_t* dst) {
    const int shift = single ? 1 : 2;  // a lone last row counts once, not twice
    const int half = single ? 1 : 2;
    for (std::size_t i = 0; i < count; ++i) dst[i] = std::uint8_t((sums[i] + half) >> shift);
}

}  // namespace

bool PyramidCut::put(int index, std::uint32_t y) {
    Level& level = m_levels[std::size_t(index)];
    if (std::size_t(index) + 1 < m_levels.size()) {
        Level& next = m_levels[std::size_t(index) + 1];
        const std::uint32_t row = y - level.span.begin;
        const bool first = y % 2 == 0;
        addPairs(level.band->row(row), level.size.width, 3, level.sums.data(), next.size.width, first);
        if (m_withAlpha)
            addPairs(level.band->alphaRow(row), level.size.width, 1, level.alphaSums.data(), next.size.width, first);
        const bool last = y + 1 == level.size.height;
        const std::uint32_t ny = y / 2;
        if ((!first || last) && ny < next.size.height) {
            const std::uint32_t nrow = ny - next.span.begin;
            averageOf(level.sums.data(), level.sums.size(), first, next.band->row(nrow));
            if (m_withAlpha)
                averageOf(level.alphaSums.data(), level.alphaSums.size(), first, next.band->alphaRow(nrow));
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
    Level& level = m_levels[std::size_t(index)];
    level.band->setResolution(m_settings.xDpi(), m_settings.yDpi());
    level.band->setQuality(m_settings.quality());
    level.band->copyMetadataFrom(m_settings);
    const std::shared_ptr<const kit::Picture> band = level.band;
    const std::uint32_t columns = TileCount(level.size.width, m_shape.tileSize);
    for (std::uint32_t c = 0; c < columns; ++c) {
        const TileSpan span = TileSpanOf(c, level.size.width, m_shape);
        if (!m_hand({index, c, level.tileRow, band, {span.begin, 0, span.end, band->height()}}))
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
