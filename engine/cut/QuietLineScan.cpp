/*
 * Learns which rows and columns of a picture are plain from rows fed one at a time: each row is
 * judged as it arrives, while every column keeps a running lowest and highest value per channel
 * and counts as plain when each channel's spread stays within the tolerance.
 */
#include "engine/cut/QuietLineScan.h"

#include <algorithm>

namespace qelvar {

// For 24-bit rows the row's own memory comes back; otherwise `wide`'s storage, which the next call
// may reallocate.
const std::uint8_t* RgbRow(const kit::PictureView& row, std::vector<std::uint8_t>& wide) {
    if (row.bpp == 24) return row.row(0);
    wide.resize(std::size_t(row.width) * 3);
    row.rowAs24(0, wide.data());
    return wide.data();
}

// Columns start at low 255 and high 0, so a column no row has touched shows a negative spread and
// counts as plain.
QuietLineScan::QuietLineScan(std::uint32_t width, std::uint32_t height, int tolerance)
    : m_width(width), m_tolerance(tolerance), m_rowQuiet(height, 0), m_columnLow(std::size_t(width) * 3, 255),
      m_columnHigh(std::size_t(width) * 3, 0) {}

void QuietLineScan::addRow(std::uint32_t y, const kit::PictureView& row) {
    const std::uint8_t* rgb = RgbRow(row, m_wide);
    const std::size_t n = std::size_t(m_width) * 3;
    std::uint8_t* low = m_columnLow.data();
    std::uint8_t* high = m_columnHigh.data();
    for (std::size_t i = 0; i < n; ++i) {
        low[i] = std::min(low[i], rgb[i]);
        high[i] = std::max(high[i], rgb[i]);
    }
    kit::PictureView line;
    line.width = m_width;
    line.height = 1;
    line.pixels = rgb;
    line.stride = n;
    m_rowQuiet[y] = IsQuietLine(line, true, 0, m_tolerance) ? 1 : 0;
}

QuietLines QuietLineScan::quiet() const {
    return [this](bool row, std::int64_t line) {
        if (row) return m_rowQuiet[std::size_t(line)] != 0;
        const std::size_t at = std::size_t(line) * 3;
        const std::uint8_t* low = &m_columnLow[at];
        const std::uint8_t* high = &m_columnHigh[at];
        return high[0] - low[0] <= m_tolerance && high[1] - low[1] <= m_tolerance && high[2] - low[2] <= m_tolerance;
    };
}

}  // namespace qelvar
