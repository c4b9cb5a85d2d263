// The brands of an ISO base media file (HEIF, AVIF): the 'ftyp' box that
// such a file opens with names what it holds, which lets a decoder refuse
// a foreign file from its first bytes.
#pragma once

#include "engine/kit/codecs/ByteReader.h"
#include "engine/kit/codecs/Codec.h"

#include <cstring>
#include <initializer_list>

namespace qelvar::kit {

inline bool hasIsoBrand(ByteSpan in, std::initializer_list<const char*> brands) {
    if (in.size < 16 || std::memcmp(in.data + 4, "ftyp", 4) != 0) return false;
    const std::size_t boxSize = ByteReader::u32be(in.data);
    if (boxSize < 16 || boxSize > in.size) return false;
    auto named = [&](std::size_t at) {
        for (const char* brand : brands)
            if (std::memcmp(in.data + at, brand, 4) == 0) return true;
        return false;
    };
    if (named(8)) return true;  // the major brand; the minor version follows it
    for (std::size_t at = 16; at + 4 <= boxSize; at += 4)
        if (named(at)) return true;
    return false;
}

}  // namespace qelvar::kit
