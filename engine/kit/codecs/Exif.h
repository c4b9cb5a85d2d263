// The one EXIF field the kit acts on: the orientation in the first IFD of
// an EXIF block (a little TIFF file), as JPEG, PNG and WebP carry it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelvar::kit {

// The orientation (1 to 8) that the block gives, or 1 when it gives none or
// cannot be read. The block may start with the "Exif\0\0" mark of a JPEG
// APP1 segment or directly with the TIFF byte-order mark. Never reads past
// size bytes.
int exifOrientation(const std::uint8_t* data, std::size_t size);

// The block (with or without its "Exif\0\0" mark) rewritten to travel into
// the pieces cut from its picture, as a bare TIFF block in its own byte
// order: without the orientation (the pieces are upright already), without
// the thumbnail (it shows the whole picture), and without the GPS directory
// unless keepGps. Every other field is copied as it stands. Empty when the
// block cannot be read.
std::vector<std::uint8_t> exifForPieces(const std::uint8_t* data, std::size_t size, bool keepGps);

// An XMP packet made to agree with exifForPieces: without its orientation,
// and unless keepGps without every property of a position, in any
// namespace (a GPS or latitude, longitude or altitude property).
std::string xmpForPieces(std::string xmp, bool keepGps);

// A JPEG file carries EXIF and XMP each in one APP1 marker of at most 64 KB
// (less its mark); what is larger cannot go into a JPEG piece. For people:
// what of the pieces' EXIF (exifBytes) and XMP (xmpBytes) a JPEG piece
// leaves out, or empty when both fit.
constexpr std::size_t kMaxJpegExifBytes = 65533 - 6;
constexpr std::size_t kMaxJpegXmpBytes = 65533 - 29;
std::string jpegMetadataLeftOut(std::size_t exifBytes, std::size_t xmpBytes);
// The same of a picture's own EXIF block and XMP packet: in kit/Io.h, for the engine.

}  // namespace qelvar::kit
