// PNG's five row filters, both ways. A row's bytes are predicted from the
// byte one pixel to the left (a), the byte above (b) and the byte above-left
// (c); pixelBytes is at least 1, a packed row's prediction works bytewise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelvar::kit::png {

enum Filter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// Undoes filter on row in place; prev is the row above, already unfiltered,
// or null for a sweep's first row. False for a filter type PNG does not have.
bool unfilterRow(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prev, std::size_t bytes,
                 unsigned pixelBytes);

// Filters row into dst with the filter whose output has the smallest sum of
// bytes taken as signed magnitudes (the earlier filter on a tie, None first),
// as libpng's writer chooses; answers that filter. scratch holds bytes.
std::uint8_t filterRowAdaptive(const std::uint8_t* row, const std::uint8_t* prev, std::size_t bytes,
                               unsigned pixelBytes, std::uint8_t* dst, std::uint8_t* scratch);

}  // namespace qelvar::kit::png
