// What a HEIF file's items declare, read before libheif decodes them, for
// the faults that libheif 1.15 does not catch itself. Every top-level 'meta'
// box is read: a file has one, and which of several libheif takes depends
// on which of them it manages to parse.
#pragma once

#include "engine/kit/codecs/Codec.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace qelvar::kit {

struct HeifCanvas {
    std::uint32_t width = 0, height = 0;
};

// Every grid's and overlay's output size. A grid of tiles ('grid') or an
// overlay ('iovl') states its own output size in its item data, apart from
// the 'ispe' property that the library reports as the image's size, and
// libheif allocates that canvas before it decodes a single tile: a 2 KB file
// whose alpha grid declared 26,725 x 30,328 over an 'ispe' of 64 x 64 took it
// 2.4 GB. Nothing when a grid or overlay is there but its size cannot be read
// by the format's rules (item locations in field sizes other than 0, 4 or 8
// bytes, data outside the file, data held in another item): libheif reads
// such a file its own way, and a canvas that cannot be bounded is not handed
// to it.
std::optional<std::vector<HeifCanvas>> heifDerivedCanvases(ByteSpan file);

// Whether every item that a derived image ('grid', 'iden', 'iovl') is made
// of ('dimg' references) is itself an image item. libheif 1.15 asserts so
// when it decodes the derived image, and the failed assertion ends the whole
// process: a 1.7 KB file whose 'iden' named an item of no type did.
bool heifDerivedImagesAreMadeOfImages(ByteSpan file);

}  // namespace qelvar::kit
