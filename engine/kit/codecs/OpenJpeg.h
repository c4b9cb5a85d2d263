// Our layer over OpenJPEG, shared by the JPEG 2000 reader and writer:
// streams over bytes in memory, owners for the library's objects, and its
// messages kept as the reason rather than printed.
#pragma once

#include "engine/kit/codecs/ByteReader.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/IsoBoxes.h"

#include <openjpeg.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace qelvar::kit::openjpeg {

// Threads for coding a picture of `pixels` (0 when not known: coded on the
// calling thread, as a small picture is). OpenJPEG starts a pool of threads
// for every picture, which costs more than a small picture takes to code;
// beyond four threads a picture of the sizes cut here gains little, and the
// worker and the preview may both be decoding.
int codecThreads(std::uint64_t pixels);

// OpenJPEG keeps a few kilobytes of coding parameters for every component of
// every tile, allocated as it reads the header. As many as the largest tiling
// the format allows (65,535 tiles) of a four-component picture are taken; a
// 2.5 KB file declaring 63,742 tiles of 257 components took it 18 GB and a
// minute and a half. Fuzz builds set a lower bound, as they do for the pixel
// cap: just under this one each input costs 200 MB and a tenth of a second.
#ifndef QELVAR_MOST_JPEG2000_TILE_COMPONENTS
#define QELVAR_MOST_JPEG2000_TILE_COMPONENTS (65535 * 4)
#endif
inline constexpr std::uint64_t kMostTileComponents = QELVAR_MOST_JPEG2000_TILE_COMPONENTS;

// OpenJPEG walks every packet a code stream's headers declare (see
// declaredPackets), some 30 ns each even where no data is left: a 2.7 KB file
// declaring 65,363 layers of 257 components in 60 tiles took a minute, and
// the format lets a few kilobytes ask for hours. 2^26 packets is two seconds
// at most, and over ten times what the finest tiling of the largest picture
// the kit takes needs at a dozen layers. Fuzz builds set a lower bound.
#ifndef QELVAR_MOST_JPEG2000_PACKETS
#define QELVAR_MOST_JPEG2000_PACKETS (std::uint64_t(1) << 26)
#endif
inline constexpr std::uint64_t kMostPackets = QELVAR_MOST_JPEG2000_PACKETS;

// OpenJPEG's first error, kept in a fixed buffer: nothing that could throw
// may run inside the library's frames.
struct LibraryError {
    char text[256] = {};
    bool any() const { return text[0] != 0; }
};

// Info and warnings dropped, the first error kept in `error`.
void silence(opj_codec_t* codec, LibraryError& error);

struct CodecDeleter {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// A growable byte buffer with a position, as OpenJPEG's streams want it. The
// JP2 writer seeks back to fill in box lengths, so writes may overwrite.
struct MemoryStream {
    const std::uint8_t* data = nullptr;        // reading
    std::vector<std::uint8_t>* out = nullptr;  // writing
    std::uint64_t size = 0;
    std::uint64_t pos = 0;
    bool memoryRefused = false;
};

// A stream over `memory`: reading its data, or writing into its out.
StreamPtr makeStream(MemoryStream& memory, bool reading);

}  // namespace qelvar::kit::openjpeg
