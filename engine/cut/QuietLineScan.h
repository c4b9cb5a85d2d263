// Which rows and columns of a picture are plain, learnt from its rows as
// they come, for smart cuts in a picture that is never held whole: the lines
// smart cuts find plain in the whole picture, the same.
#pragma once

#include "engine/plan/PieceLayout.h"
#include "engine/kit/Picture.h"

#include <cstdint>
#include <vector>

namespace qelvar {

// Row 0 of `row` as 24-bit RGB: the row itself, or its colours widened into
// `wide`.
const std::uint8_t* RgbRow(const kit::PictureView& row, std::vector<std::uint8_t>& wide);

class QuietLineScan {
public:
    QuietLineScan(std::uint32_t width, std::uint32_t height, int tolerance);
    // Row y, of any depth a picture holds.
    void addRow(std::uint32_t y, const kit::PictureView& row);
    // Whether a line is plain, once every row was added; valid while the scan lives.
    QuietLines quiet() const;
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return std::uint32_t(m_rowQuiet.size()); }

private:
    std::uint32_t m_width;
    int m_tolerance;
    std::vector<std::uint8_t> m_rowQuiet;
    // Each column's lowest and highest R, G, B.
    std::vector<std::uint8_t> m_columnLow, m_columnHigh;
    std::vector<std::uint8_t> m_wide;
};

}  // namespace qelvar
