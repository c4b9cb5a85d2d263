// Formats the kit knows by name but does not read.
//
// Windows metafiles are drawings, not pixels: reading them means a full GDI
// renderer, and the one library for it on this platform (libwmf) covers only
// WMF, not EMF, and is barely kept up. SKA has no library at all. The
// readers still recognise these files, so that naming the format gets a
// plain answer instead of "wrong format".
#include "engine/kit/codecs/Codec.h"

#include <cstring>

namespace qelvar::kit {

namespace {

std::uint16_t littleEndian16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t littleEndian32(const std::uint8_t* p) {
    return std::uint32_t(littleEndian16(p)) | std::uint32_t(littleEndian16(p + 2)) << 16;
}

bool isMetafile(ByteSpan in) {
    if (in.size < 6) return false;
    const std::uint8_t* d = in.data;
    // Aldus placeable header in front of a WMF.
    if (littleEndian32(d) == 0x9AC6CDD7u) return true;
    // Plain WMF header: in memory (1) or on disk (2), nine words long, version 1 or 3.
    const std::uint16_t type = littleEndian16(d), words = littleEndian16(d + 2), version = littleEndian16(d + 4);
    if ((type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300)) return true;
    // EMF: a header record first, " EMF" at offset 40.
    return in.size >= 44 && littleEndian32(d) == 1 && std::memcmp(d + 40, " EMF", 4) == 0;
}

}  // namespace

bool decodeWmf(ByteSpan in, Picture&, Error& error) {
    if (!isMetafile(in)) return error.set(ErrorCode::NotThisFormat, "Not a WMF/EMF file");
    return error.set(ErrorCode::Unsupported, "WMF/EMF pictures are not supported");
}

// SKA files carry no signature to tell them by, so this reader is asked only
// when the format is named, and anything handed to it gets the same answer.
bool decodeSka(ByteSpan, Picture&, Error& error) {
    return error.set(ErrorCode::Unsupported, "SKA pictures are not supported");
}

}  // namespace qelvar::kit
