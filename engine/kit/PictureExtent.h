// How much of a file its picture takes, told from its first bytes, so that a
// large file is read no further than its picture: a file that is no picture
// at all, or a picture followed by a huge tail, never costs its size.
#pragma once

#include "engine/kit/Files.h"

#include <cstddef>
#include <cstdint>

namespace qelvar::kit {

// Files up to this size are read whole, and every decoder sees all of them.
inline constexpr std::uint64_t kReadWholeBytes = std::uint64_t(16) << 20;

// The bytes a file's start is told by.
inline constexpr std::size_t kHeadBytes = 64 * 1024;

// Whether the head starts with the signature of a format the kit reads
// (including the camera raw families that have one). The formats without a
// signature (TGA, PCX, WBMP, some raw files) answer false.
bool hasPictureSignature(const std::uint8_t* head, std::size_t size);

// Where the picture that starts the file ends: the end of its last
// structure (a JPEG's end marker, a PNG's IEND chunk, a GIF's trailer, a
// RIFF or ISO box's stated size); the file's size when its format gives no
// end or the structures run past the file's end.
std::uint64_t pictureEnd(InputFile& file);

}  // namespace qelvar::kit
