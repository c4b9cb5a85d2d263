// Boxes of the ISO base media file format and of JPEG 2000's JP2 file, which
// frame them alike (a 32-bit length, or 1 and a 64-bit one, or 0 for "to the
// end", then a four-letter type), and the brands that an ISO file's 'ftyp'
// box names: what the file holds, which lets a decoder refuse a foreign file
// from its first bytes.
#pragma once

#include "engine/kit/codecs/ByteReader.h"
#include "engine/kit/codecs/Codec.h"

#include <cstring>
#include <initializer_list>

namespace qelvar::kit {

// Calls visit(type, contents) for each box in [begin, end) in turn, up to
// the first that does not fit, or until visit returns false.
template <typename Visit>
void forEachBox(const std::uint8_t* begin, const std::uint8_t* end, Visit visit) {
    const std::uint8_t* p = begin;
    while (end - p >= 8) {
        std::uint64_t length = ByteReader::u32be(p);
        std::size_t header = 8;
        if (length == 1) {
            if (end - p < 16) break;
            length = std::uint64_t(ByteReader::u32be(p + 8)) << 32 | ByteReader::u32be(p + 12);
            header = 16;
        } else if (length == 0) {
            length = std::uint64_t(end - p);
        }
        if (length < header || length > std::uint64_t(end - p)) break;
        if (!visit(p + 4, ByteSpan{p + header, std::size_t(length - header)})) break;
        p += length;
    }
}

// The contents of the first box of the given type among the boxes in
// [begin, end), or an empty span.
inline ByteSpan findBox(const std::uint8_t* begin, const std::uint8_t* end, const char type[4]) {
    ByteSpan found;
    forEachBox(begin, end, [&](const std::uint8_t* boxType, ByteSpan contents) {
        if (std::memcmp(boxType, type, 4) != 0) return true;
        found = contents;
        return false;
    });
    return found;
}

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
