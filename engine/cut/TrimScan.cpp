#include "engine/cut/TrimScan.h"

#include <algorithm>
#include <array>

namespace qelvar {

namespace {
constexpr TrimScan::Range kEmptyRange{255, 255, 255, 0, 0, 0};
// Bytes of 16 pixels: a row's range is gathered in lanes this wide, and
// only then per channel.
constexpr std::size_t kLane = 48;
}  // namespace

TrimScan::TrimScan(std::uint32_t width, std::uint32_t height, int tolerance)
    : m_width(width), m_height(height), m_tolerance(std::clamp(tolerance, 0, 255)), m_rows(height, kEmptyRange),
      m_columnLow(std::size_t(width) * 3, 255), m_columnHigh(std::size_t(width) * 3, 0), m_rgb(std::size_t(width) * 3) {
}

void TrimScan::addRow(std::uint32_t y, const kit::PictureView& row) {
    if (y >= m_height || row.width != m_width) return;
    ++m_rowsIn;
    row.rowAs24(0, m_rgb.data());
    // Three buffers of their own: said so, the loops below need no checks of overlap.
    const std::uint8_t* __restrict rgb = m_rgb.data();
    const std::size_t n = m_rgb.size();
    std::uint8_t* __restrict low = m_columnLow.data();
    std::uint8_t* __restrict high = m_columnHigh.data();
    std::array<std::uint8_t, kLane> laneLow, laneHigh;
    laneLow.fill(255);
    laneHigh.fill(0);
    // Whole lanes in loops of a fixed count, which the compiler turns into
    // vector instructions; a lane is a whole number of pixels, so the rest
    // keeps its channels.
    std::size_t i = 0;
    for (; i + kLane <= n; i += kLane)
        for (std::size_t k = 0; k < kLane; ++k) {
            const std::uint8_t v = rgb[i + k];
            low[i + k] = std::min(low[i + k], v);
            high[i + k] = std::max(high[i + k], v);
            laneLow[k] = std::min(laneLow[k], v);
            laneHigh[k] = std::max(laneHigh[k], v);
        }
    for (std::size_t k = 0; i < n; ++i, ++k) {
        low[i] = std::min(low[i], rgb[i]);
        high[i] = std::max(high[i], rgb[i]);
        laneLow[k] = std::min(laneLow[k], rgb[i]);
        laneHigh[k] = std::max(laneHigh[k], rgb[i]);
    }
    Range& range = m_rows[y];
    for (std::size_t k = 0; k < kLane; ++k) {
        range[k % 3] = std::min(range[k % 3], laneLow[k]);
        range[3 + k % 3] = std::max(range[3 + k % 3], laneHigh[k]);
    }
    const auto at = [&](std::uint32_t x) { return kit::Rgba{m_rgb[3 * x], m_rgb[3 * x + 1], m_rgb[3 * x + 2], 255}; };
    if (y == 0) {
        m_topLeft = at(0);
        m_topRight = at(m_width - 1);
    }
    if (y == m_height - 1) m_bottomLeft = at(0);
}

void TrimScan::addPicture(const kit::PictureView& picture) {
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        kit::PictureView row = picture;
        row.pixels = picture.row(y);
        row.alpha = picture.alphaRow(y);
        row.height = 1;
        addRow(y, row);
    }
}

TrimScan::Range TrimScan::columnRange(std::uint32_t x) const {
    const std::size_t at = 3 * std::size_t(x);
    return {m_columnLow[at],  m_columnLow[at + 1],  m_columnLow[at + 2],
            m_columnHigh[at], m_columnHigh[at + 1], m_columnHigh[at + 2]};
}

bool TrimScan::within(const Range& range, const kit::Rgba& colour) const {
    const std::uint8_t c[3] = {colour.r, colour.g, colour.b};
    for (int i = 0; i < 3; ++i)
        if (int(c[i]) - range[i] > m_tolerance || int(range[3 + i]) - c[i] > m_tolerance) return false;
    return true;
}

std::optional<kit::Box> TrimScan::content() const {
    if (!complete() || m_width == 0 || m_height == 0) return std::nullopt;
    kit::Box box{0, 0, m_width, m_height};
    while (box.top < m_height && within(m_rows[box.top], m_topLeft)) ++box.top;
    if (box.top == m_height) return std::nullopt;
    while (box.bottom > box.top && within(m_rows[box.bottom - 1], m_bottomLeft)) --box.bottom;
    while (box.left < m_width && within(columnRange(box.left), m_topLeft)) ++box.left;
    while (box.right > box.left && within(columnRange(box.right - 1), m_topRight)) --box.right;
    // Borders of two colours may meet with nothing between them.
    if (box.empty()) return std::nullopt;
    return box;
}

}  // namespace qelvar
