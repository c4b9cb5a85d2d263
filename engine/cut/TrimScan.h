// Finds a picture's uniform border from its rows, in one pass and in any row
// order (top-down, bottom-up), holding only a few bytes a row and a column:
// the lowest and highest value of each channel along every row and every
// column. A row at the top is border while all its pixels lie within the
// tolerance of the top left pixel's colour, a row at the bottom of the
// bottom left pixel's, a column at the left of the top left pixel's and one
// at the right of the top right pixel's: white, black or any flat colour.
// Columns are judged over the whole height, so a side border is only one
// that runs from the top of the picture to its bottom.
#pragma once

#include "engine/kit/Picture.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qelvar {

class TrimScan {
public:
    using Range = std::array<std::uint8_t, 6>;  // lowest r, g, b, highest r, g, b

    TrimScan(std::uint32_t width, std::uint32_t height, int tolerance);

    // Row y of the picture, any depth.
    void addRow(std::uint32_t y, const kit::PictureView& row);
    // Every row of a picture held whole.
    void addPicture(const kit::PictureView& picture);
    bool complete() const { return m_rowsIn == m_height; }

    // The part inside the border; none when every row is border (or the
    // picture never came whole).
    std::optional<kit::Box> content() const;

private:
    bool within(const Range& range, const kit::Rgba& colour) const;
    Range columnRange(std::uint32_t x) const;

    std::uint32_t m_width, m_height;
    int m_tolerance;
    std::uint32_t m_rowsIn = 0;
    std::vector<Range> m_rows;
    // Each column's lowest and highest value of each channel, laid out as
    // the row's bytes so that a row widens them in one straight loop.
    std::vector<std::uint8_t> m_columnLow, m_columnHigh;
    kit::Rgba m_topLeft, m_topRight, m_bottomLeft;
    std::vector<std::uint8_t> m_rgb;
};

}  // namespace qelvar
