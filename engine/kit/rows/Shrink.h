// The box shrink's row engine, shared by Picture::qiShrink (a whole picture)
// and the row sink (rows as a decoder produces them). Internal to the kit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qelvar::kit {

// Shrinks w × h rows of `channels` (3 or 1) interleaved 8-bit values into
// nw × nh, writing each output row as soon as its box is complete. Rows may
// come in any order as long as each comes once and the rows of one box come
// one after another (top-down and bottom-up both do); the sums are exact, so
// the order changes nothing in the result.
class BoxShrink {
public:
    // Needs 1 ≤ nw ≤ w and 1 ≤ nh ≤ h. Throws std::bad_alloc when the row of
    // column sums is refused.
    BoxShrink(std::uint32_t w, std::uint32_t h, std::uint32_t nw, std::uint32_t nh, int channels, std::uint8_t* dst,
              std::size_t dstStride);
    ~BoxShrink();
    BoxShrink(const BoxShrink&) = delete;
    BoxShrink& operator=(const BoxShrink&) = delete;

    // Source row y, w × channels values. Answers the output row it completed
    // (written at dst + row × dstStride), or -1 while its box is still open.
    std::int64_t add(std::uint32_t y, const std::uint8_t* row);

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace qelvar::kit
