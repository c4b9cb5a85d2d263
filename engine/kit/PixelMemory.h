// Pixel buffers for the kit's pictures, with the large ones kept for reuse.
//
// A batch of photos decodes one picture after another of the same size. A
// fresh buffer of tens of megabytes comes from the system a page at a time,
// each page faulted in and zeroed on first touch, which costs a sizeable
// share of a JPEG decode; a buffer given back by the picture before and
// handed to the next one costs nothing of the kind. Only a few buffers, and
// only large ones, are kept, and the cutting worker releases them when its
// run ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qelvar::kit {

// A buffer of exactly `bytes` bytes, kept or new; its contents are undefined
// (every caller writes all of it). Null when memory is refused.
std::unique_ptr<std::uint8_t[]> allocatePixelBytes(std::size_t bytes);

// Takes back a buffer of `bytes` bytes that a picture no longer uses: large
// ones are kept for the next picture, the rest are freed.
void recyclePixelBytes(std::unique_ptr<std::uint8_t[]> buffer, std::size_t bytes) noexcept;

// Frees every kept buffer.
void releaseKeptPixelBytes();

}  // namespace qelvar::kit
