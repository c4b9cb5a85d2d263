// Pixels of 1, 4 or 8 bits packed into rows, most significant bits first, as
// the picture stores them and BMP, PNG, GIF and PCX hand them over.
#pragma once

#include <cstdint>

namespace qelvar::kit {

// The palette index of pixel x of a packed row.
inline unsigned getIndex(const std::uint8_t* row, std::uint32_t x, int bpp) {
    if (bpp == 8) return row[x];
    const std::uint64_t bit = std::uint64_t(x) * unsigned(bpp);
    const unsigned shift = 8 - unsigned(bpp) - unsigned(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bpp) - 1);
}

// Stores index as pixel x of a packed row, leaving its neighbours alone.
inline void setIndex(std::uint8_t* row, std::uint32_t x, int bpp, unsigned index) {
    if (bpp == 8) {
        row[x] = std::uint8_t(index);
        return;
    }
    const std::uint64_t bit = std::uint64_t(x) * unsigned(bpp);
    const unsigned shift = 8 - unsigned(bpp) - unsigned(bit % 8);
    const unsigned mask = ((1u << bpp) - 1) << shift;
    std::uint8_t& byte = row[bit / 8];
    byte = std::uint8_t((byte & ~mask) | ((index << shift) & mask));
}

}  // namespace qelvar::kit
