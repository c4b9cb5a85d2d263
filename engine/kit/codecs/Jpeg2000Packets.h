// The packets a JPEG 2000 code stream has a decoder walk, read from its
// headers before OpenJPEG reads them.
#pragma once

#include "engine/kit/codecs/Codec.h"

#include <cstdint>

namespace qelvar::kit::openjpeg {

// Every layer of every precinct of every resolution of every component of
// every tile that has a tile-part, with the coding styles of the main header
// as the tile-part headers override them (a tile's own, then the main
// header's; a component's own, then the one for all, unless a COD for all
// came after it), the headers read as OpenJPEG reads them. OpenJPEG visits each of
// these packets even where the data ran out long before, so this is the work
// a decode will do whatever the file's size. 0 when the code stream's size
// marker cannot be read: OpenJPEG refuses such a stream by itself. Saturates
// rather than wraps.
std::uint64_t declaredPackets(ByteSpan codeStream);

}  // namespace qelvar::kit::openjpeg
