#include "engine/kit/codecs/PngFilters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace qelvar::kit::png {

namespace {

inline std::uint8_t paeth(int a, int b, int c) {
    const int p = b - c, q = a - c;
    const int pa = std::abs(p), pb = std::abs(q), pc = std::abs(p + q);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The unfilter loops, with the pixel size known to the compiler for the
// common sizes so that it keeps the left neighbours in registers.
template <unsigned N>
void unfilterSized(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prev, std::size_t bytes, unsigned n) {
    const unsigned bpp = N ? N : n;
    switch (filter) {
    case Sub:
        for (std::size_t i = bpp; i < bytes; ++i) row[i] = std::uint8_t(row[i] + row[i - bpp]);
        break;
    case Up:
        for (std::size_t i = 0; i < bytes; ++i) row[i] = std::uint8_t(row[i] + prev[i]);
        break;
    case Average:
        for (std::size_t i = 0; i < bpp && i < bytes; ++i) row[i] = std::uint8_t(row[i] + (prev[i] >> 1));
        for (std::size_t i = bpp; i < bytes; ++i) row[i] = std::uint8_t(row[i] + ((row[i - bpp] + prev[i]) >> 1));
        break;
    case Paeth:
        for (std::size_t i = 0; i < bpp && i < bytes; ++i) row[i] = std::uint8_t(row[i] + prev[i]);
        for (std::size_t i = bpp; i < bytes; ++i)
            row[i] = std::uint8_t(row[i] + paeth(row[i - bpp], prev[i], prev[i - bpp]));
        break;
    default: break;
    }
}

// A filtered byte's cost: its magnitude taken as signed.
inline unsigned cost(std::uint8_t v) { return unsigned(std::abs(int(std::int8_t(v)))); }

template <std::uint8_t F>
inline std::uint8_t predict(int a, int b, int c) {
    if constexpr (F == Sub) return std::uint8_t(a);
    if constexpr (F == Up) return std::uint8_t(b);
    if constexpr (F == Average) return std::uint8_t((a + b) >> 1);
    if constexpr (F == Paeth) return paeth(a, b, c);
    return 0;
}

// One filter's output and its cost, the filter fixed for the compiler. The
// bytes past the first pixel need nothing but the unfiltered rows, so that
// loop has no dependence from one byte to the next and vectorises.
template <std::uint8_t F>
std::uint64_t applyFilter(const std::uint8_t* row, const std::uint8_t* prev, std::size_t bytes, unsigned bpp,
                          std::uint8_t* dst) {
    std::uint64_t total = 0;
    const std::size_t head = std::min<std::size_t>(bpp, bytes);
    for (std::size_t i = 0; i < head; ++i) {
        dst[i] = std::uint8_t(row[i] - predict<F>(0, prev[i], 0));
        total += cost(dst[i]);
    }
    // In blocks whose sum a 32-bit counter holds.
    for (std::size_t start = head; start < bytes; start += 1 << 24) {
        const std::size_t end = std::min<std::size_t>(bytes, start + (1 << 24));
        std::uint32_t sum = 0;
        for (std::size_t i = start; i < end; ++i) {
            const std::uint8_t v = std::uint8_t(row[i] - predict<F>(row[i - bpp], prev[i], prev[i - bpp]));
            dst[i] = v;
            sum += cost(v);
        }
        total += sum;
    }
    return total;
}

}  // namespace

bool unfilterRow(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prev, std::size_t bytes,
                 unsigned pixelBytes) {
    if (filter > Paeth) return false;
    if (filter == None) return true;
    if (!prev) {
        // Above the first row all is zero: Up is None, Paeth is Sub, Average halves the left.
        if (filter == Up) return true;
        if (filter == Average) {
            for (std::size_t i = pixelBytes; i < bytes; ++i) row[i] = std::uint8_t(row[i] + (row[i - pixelBytes] >> 1));
            return true;
        }
        filter = Sub;
    }
    switch (pixelBytes) {
    case 1: unfilterSized<1>(filter, row, prev, bytes, 1); break;
    case 3: unfilterSized<3>(filter, row, prev, bytes, 3); break;
    case 4: unfilterSized<4>(filter, row, prev, bytes, 4); break;
    default: unfilterSized<0>(filter, row, prev, bytes, pixelBytes); break;
    }
    return true;
}

std::uint8_t filterRowAdaptive(const std::uint8_t* row, const std::uint8_t* prev, std::size_t bytes,
                               unsigned pixelBytes, std::uint8_t* dst, std::uint8_t* scratch) {
    std::uint64_t bestSum = 0;
    for (std::size_t i = 0; i < bytes; ++i) bestSum += cost(row[i]);  // None
    std::uint8_t best = None;
    const std::uint8_t* bestBytes = row;
    std::uint8_t* spare[2] = {dst, scratch};
    int next = 0;
    const auto consider = [&](std::uint8_t filter, auto apply) {
        std::uint8_t* out = spare[next];
        const std::uint64_t sum = apply(row, prev, bytes, pixelBytes, out);
        if (sum < bestSum) {
            bestSum = sum;
            best = filter;
            bestBytes = out;
            next ^= 1;  // keep the winner, write the next candidate into the other buffer
        }
    };
    consider(Sub, applyFilter<Sub>);
    consider(Up, applyFilter<Up>);
    consider(Average, applyFilter<Average>);
    consider(Paeth, applyFilter<Paeth>);
    if (bestBytes != dst) std::memcpy(dst, bestBytes, bytes);
    return best;
}

}  // namespace qelvar::kit::png
