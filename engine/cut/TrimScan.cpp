#include "engine/cut/TrimScan.h"

#include <algorithm>

namespace qelvar {

namespace {
constexpr TrimScan::Range kEmptyRange{255, 255, 255, 0, 0, 0};

void widen(TrimScan::Range& range, const std::uint8_t* rgb) {
    for (int c = 0; c < 3; ++c) {
        range[c] = std::min(range[c], rgb[c]);
        range[3 + c] = std::max(range[3 + c], rgb[c]);
    }
}
}  // namespace

TrimScan::TrimScan(std::uint32_t width, std::uint32_t height, int tolerance)
    : m_width(width), m_height(height), m_tolerance(std::clamp(tolerance, 0, 255)), m_rows(height, kEmptyRange),
      m_columns(width, kEmptyRange), m_rgb(std::size_t(width) * 3) {}

void TrimScan::addRow(std::uint32_t y, const kit::PictureView& row) {
    if (y >= m_height || row.width != m_width) return;
    ++m_rowsIn;
    row.rowAs24(0, m_rgb.data());
    const std::uint8_t* rgb = m_rgb.data();
    Range& range = m_rows[y];
    for (std::uint32_t x = 0; x < m_width; ++x, rgb += 3) {
        widen(range, rgb);
        widen(m_columns[x], rgb);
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
    while (box.left < m_width && within(m_columns[box.left], m_topLeft)) ++box.left;
    while (box.right > box.left && within(m_columns[box.right - 1], m_topRight)) --box.right;
    // Borders of two colours may meet with nothing between them.
    if (box.empty()) return std::nullopt;
    return box;
}

}  // namespace qelvar
