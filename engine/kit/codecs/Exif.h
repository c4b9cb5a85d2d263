// The one EXIF field the kit acts on: the orientation in the first IFD of
// an EXIF block (a little TIFF file), as JPEG, PNG and WebP carry it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelvar::kit {

// The orientation (1 to 8) that the block gives, or 1 when it gives none or
// cannot be read. The block may start with the "Exif\0\0" mark of a JPEG
// APP1 segment or directly with the TIFF byte-order mark. Never reads past
// size bytes.
int exifOrientation(const std::uint8_t* data, std::size_t size);

}  // namespace qelvar::kit
