// The canvases that a HEIF file's derived images declare. A grid of tiles
// ('grid') or an overlay ('iovl') states its own output size in its item
// data, apart from the 'ispe' property that the library reports as the
// image's size, and libheif allocates that canvas before it decodes a
// single tile: a 2 KB file whose alpha grid declared 26,725 x 30,328 over
// an 'ispe' of 64 x 64 took it 2.4 GB.
#pragma once

#include "engine/kit/codecs/Codec.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace qelvar::kit {

struct HeifCanvas {
    std::uint32_t width = 0, height = 0;
};

// Every grid's and overlay's output size, in every top-level 'meta' box
// (libheif reads one of them, which one depends on how far it gets), or
// nothing when a grid or overlay is there but its size cannot be read by
// the format's rules (item locations in field sizes other than 0, 4 or 8
// bytes, data outside the file, data held in another item): libheif reads
// such a file its own way, and a canvas that cannot be bounded is not
// handed to it.
std::optional<std::vector<HeifCanvas>> heifDerivedCanvases(ByteSpan file);

}  // namespace qelvar::kit
