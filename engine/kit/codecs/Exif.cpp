/*
 * Reads and rewrites the metadata that goes with a picture: a TIFF-structured EXIF block, with or
 * without a leading "Exif\0\0", and an XMP packet held as text. exifOrientation only reads the
 * orientation of the first directory. ExifRewriter copies the first directory and the directories
 * it points to into a new self-contained block, leaving out orientation, fields that point at
 * bytes elsewhere and, on request, the GPS directory. xmpForPieces removes the matching properties
 * from XMP by scanning the text, and jpegMetadataLeftOut names the blocks still too large for a
 * JPEG piece.
 */
#include "engine/kit/codecs/Exif.h"
#include "engine/kit/Io.h"

#include <cctype>
#include <algorithm>
#include <cstring>
#include <string_view>

namespace qelvar::kit {

// Every missing, malformed or out-of-range case gives 1, so callers always receive a value from 1
// to 8.
int exifOrientation(const std::uint8_t* data, std::size_t size) {
    if (!data) return 1;
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
        data += 6;
        size -= 6;
    }
    if (size < 8) return 1;
    // The TIFF header gives the byte order; both accepted forms carry 42, one written low byte
    // first and one high byte first.
    const bool little = std::memcmp(data, "II*\0", 4) == 0;
    if (!little && std::memcmp(data, "MM\0*", 4) != 0) return 1;
    auto u16 = [&](std::size_t at) {
        return little ? unsigned(data[at] | data[at + 1] << 8) : unsigned(data[at] << 8 | data[at + 1]);
    };
    auto u32 = [&](std::size_t at) {
        return little ? std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16
                      : std::uint32_t(u16(at)) << 16 | std::uint32_t(u16(at + 2));
    };
    const std::uint32_t ifd = u32(4);
    // The directory offset counts from the TIFF header and must leave room for the 2-byte entry
    // count.
    if (ifd > size || size - ifd < 2) return 1;
    const unsigned entries = u16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
        const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
        // A count that claims more 12-byte entries than the data holds simply ends the scan at the
        // data's end.
        if (entry + 12 > size) break;
        constexpr unsigned kOrientationTag = 0x0112, kShort = 3;
        if (u16(entry) != kOrientationTag) continue;
        // Orientation must be a single SHORT; any other type or count gives 1 rather than a
        // guessed value.
        if (u16(entry + 2) != kShort || u32(entry + 4) != 1) return 1;
        const unsigned value = u16(entry + 8);  // a lone SHORT sits at the start of the value field
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

}  // namespace qelvar::kit

namespace qelvar::kit {

namespace {

constexpr unsigned kOrientation = 0x0112, kExifDirectory = 0x8769, kGpsDirectory = 0x8825, kInteropDirectory = 0xA005;

// Fields that point at bytes elsewhere in the file (strips, tiles, a
// thumbnail, further images): meaningless once the block is rewritten.
bool pointsOutside(unsigned tag) {
    switch (tag) {
    case 0x0111:
    case 0x0117:
    case 0x0144:
    case 0x0145:
    case 0x014A:
    case 0x0201:
    case 0x0202: return true;
    default: return false;
    }
}

bool isDirectory(unsigned tag) { return tag == kExifDirectory || tag == kGpsDirectory || tag == kInteropDirectory; }

// Bytes per value of each TIFF field type, 0 for a type we do not know.
unsigned typeSize(unsigned type) {
    static constexpr unsigned kSizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < 14 ? kSizes[type] : 0;
}

// Builds its output in m_out with the source's byte order. A failure anywhere sets m_failed, and
// run then returns an empty block.
class ExifRewriter {
public:
    // Needs at least 8 bytes starting with a TIFF header, which exifForPieces checks before
    // constructing it.
    ExifRewriter(const std::uint8_t* data, std::size_t size, bool keepGps)
        : m_in(data), m_size(size), m_little(data[0] == 'I'), m_keepGps(keepGps) {}

    std::vector<std::uint8_t> run() {
        m_out.assign(m_in, m_in + 4);  // byte order and 42
        // The copied first directory always starts at offset 8, directly after the 8-byte header.
        put32(8);
        copyDirectory(u32(4), true, 0);
        if (m_failed) return {};
        return std::move(m_out);
    }

private:
    struct Field {
        unsigned tag, type;
        std::uint32_t count;
        // For values of 4 bytes or fewer this is the entry's own value field; for larger ones
        // fieldsOf replaces it with the offset stored there.
        std::size_t valueAt;  // where its value's bytes are in the source
        std::uint64_t bytes;
    };

    unsigned u16(std::size_t at) const {
        return m_little ? unsigned(m_in[at] | m_in[at + 1] << 8) : unsigned(m_in[at] << 8 | m_in[at + 1]);
    }
    std::uint32_t u32(std::size_t at) const {
        return m_little ? std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16
                        : std::uint32_t(u16(at)) << 16 | std::uint32_t(u16(at + 2));
    }
    void put16(unsigned v) {
        const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
        m_out.push_back(m_little ? b[0] : b[1]);
        m_out.push_back(m_little ? b[1] : b[0]);
    }
    void put32(std::uint32_t v) {
        if (m_little) {
            put16(v & 0xFFFF);
            put16(v >> 16);
        } else {
            put16(v >> 16);
            put16(v & 0xFFFF);
        }
    }
    void set32(std::size_t at, std::uint32_t v) {
        // Patches 4 bytes already written, in the block's byte order, without changing the
        // output's size.
        for (int i = 0; i < 4; ++i) m_out[at + std::size_t(i)] = std::uint8_t(v >> (m_little ? 8 * i : 24 - 8 * i));
    }

    // The fields of the directory at ifd worth keeping; those whose values
    // lie outside the block are left out.
    std::vector<Field> fieldsOf(std::uint32_t ifd, bool first) const {
        std::vector<Field> fields;
        // An offset below 8 would overlap the TIFF header, so such a directory yields no fields.
        if (ifd < 8 || ifd > m_size || m_size - ifd < 2) return fields;
        const unsigned count = u16(ifd);
        for (unsigned i = 0; i < count; ++i) {
            const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
            if (entry + 12 > m_size) break;
            Field f{u16(entry), u16(entry + 2), u32(entry + 4), entry + 8, 0};
            // Count times type size cannot overflow in 64 bits; an unknown type gives 0 bytes and
            // the field is dropped by the next test.
            f.bytes = std::uint64_t(f.count) * typeSize(f.type);
            if (f.bytes == 0 || pointsOutside(f.tag)) continue;
            // Only the first directory loses its orientation, since the rotation it records is
            // taken to be settled before the block is written again.
            if (first && f.tag == kOrientation) continue;
            if (f.tag == kGpsDirectory && !m_keepGps) continue;
            if (f.bytes > 4) {
                f.valueAt = u32(entry + 8);
                // Written as a subtraction so that a large offset plus a large size cannot wrap
                // past m_size.
                if (f.valueAt > m_size || m_size - f.valueAt < f.bytes) continue;
            }
            // A directory pointer is followed only when it is exactly one 4-byte value.
            if (isDirectory(f.tag) && f.bytes != 4) continue;
            fields.push_back(f);
        }
        return fields;
    }

    // Writes the directory, then its values, then the directories it points
    // to, at the end of the output. The next-directory link is not followed:
    // in the first directory it leads to the thumbnail.
    void copyDirectory(std::uint32_t ifd, bool first, int depth) {
        // Depth is capped at 3 so a directory that points back at itself ends in an empty
        // directory instead of recursing without end: first directory 0, Exif 1, Interop 2,
        // anything further 3.
        const std::vector<Field> fields = depth < 3 ? fieldsOf(ifd, first) : std::vector<Field>{};
        const std::size_t at = m_out.size();
        // A directory takes 2 bytes of count, 12 per entry and 4 for the next link, so 6 + 12n.
        if (at + 6 + 12 * fields.size() > maxOutput()) {
            m_failed = true;
            return;
        }
        put16(unsigned(fields.size()));
        for (const Field& f : fields) {
            put16(f.tag);
            put16(f.type);
            put32(f.count);
            // The value field is written as zero and filled in below, once each value's place is
            // known.
            put32(0);
        }
        put32(0);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Field& f = fields[i];
            const std::size_t value = at + 2 + 12 * i + 8;
            if (f.bytes <= 4) {
                // Small values are copied straight into the entry's value field, which already
                // exists in m_out.
                std::memcpy(&m_out[value], m_in + f.valueAt, std::size_t(f.bytes));
                continue;
            }
            if (m_out.size() % 2) m_out.push_back(0);  // values start on a word boundary
            if (m_out.size() + f.bytes > maxOutput()) {
                m_failed = true;
                return;
            }
            // Offsets count from the start of the output, which begins with the TIFF header, just
            // as offsets in the source do.
            set32(value, std::uint32_t(m_out.size()));
            m_out.insert(m_out.end(), m_in + f.valueAt, m_in + f.valueAt + f.bytes);
        }
        // Directory pointers were first copied as their old source offsets; here each target is
        // written at the end and its entry is patched with the new position.
        for (std::size_t i = 0; i < fields.size() && !m_failed; ++i) {
            if (!isDirectory(fields[i].tag)) continue;
            const std::uint32_t target = u32(fields[i].valueAt);
            if (m_out.size() % 2) m_out.push_back(0);
            set32(at + 2 + 12 * i + 8, std::uint32_t(m_out.size()));
            copyDirectory(target, false, depth + 1);
        }
    }

    // A rewritten block is never much larger than its source; one whose fields
    // share their values many times over is given up before it grows large.
    std::size_t maxOutput() const { return 4 * m_size + 1024; }

    const std::uint8_t* m_in;
    std::size_t m_size;
    bool m_little;
    bool m_keepGps;
    bool m_failed = false;
    std::vector<std::uint8_t> m_out;
};

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.'; }

// Removes from xmp every property whose qualified name (prefix:local) the
// test accepts: attributes (name="...") and elements (<name...>...</name>
// or <name.../>).
template <typename Test>
void removeProperties(std::string& xmp, Test&& accepts) {
    std::size_t at = 0;
    while ((at = xmp.find(':', at)) != std::string::npos) {
        std::size_t start = at, nameEnd = at + 1;
        while (start > 0 && isNameChar(xmp[start - 1])) --start;
        while (nameEnd < xmp.size() && isNameChar(xmp[nameEnd])) ++nameEnd;
        if (start == at || nameEnd == at + 1 || !accepts(std::string_view(xmp).substr(start, nameEnd - start))) {
            at = nameEnd;
            continue;
        }
        at = start;
        const std::string full = xmp.substr(at, nameEnd - at);
        // An element is erased from its '<' through "/>" or through its matching closing tag,
        // together with all its content.
        if (at > 0 && xmp[at - 1] == '<') {
            const std::size_t open = at - 1;
            const std::size_t tagEnd = xmp.find('>', at);
            // Malformed markup stops the removal and leaves the rest of the packet as it is.
            if (tagEnd == std::string::npos) return;
            std::size_t end = tagEnd + 1;
            if (xmp[tagEnd - 1] != '/') {
                const std::size_t close = xmp.find("</" + full + ">", tagEnd);
                if (close == std::string::npos) return;
                end = close + full.size() + 3;
            }
            xmp.erase(open, end - open);
            at = open;
        } else if (at > 0 && xmp[at - 1] == '/') {
            at = nameEnd;  // a closing tag of an element already seen whole
        } else {
            // Without '=' after the name, the name is plain text rather than an attribute and is
            // left alone.
            std::size_t eq = xmp.find_first_not_of(" \t\r\n", nameEnd);
            if (eq == std::string::npos || xmp[eq] != '=') {
                at = nameEnd;
                continue;
            }
            const std::size_t quote = xmp.find_first_not_of(" \t\r\n", eq + 1);
            if (quote == std::string::npos || (xmp[quote] != '"' && xmp[quote] != '\'')) return;
            const std::size_t endQuote = xmp.find(xmp[quote], quote + 1);
            if (endQuote == std::string::npos) return;
            std::size_t start = at;
            while (start > 0 && std::isspace(static_cast<unsigned char>(xmp[start - 1]))) --start;
            xmp.erase(start, endQuote + 1 - start);
            at = start;
        }
    }
}

// A property of a position, in whatever namespace a camera, drone or
// agency put it: exif:GPSLatitude, drone-dji:GpsLongitude,
// Iptc4xmpExt:GPSAltitude, drone-dji:AbsoluteAltitude...
bool isPositionProperty(std::string_view name) {
    // Namespace declarations are kept, so a prefix that starts with "gps" still stays declared.
    if (name.starts_with("xmlns:")) return false;
    std::string local(name.substr(name.find(':') + 1));
    // The local name is lower-cased, so GPSLatitude and GpsLongitude both match.
    std::transform(local.begin(), local.end(), local.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return local.starts_with("gps") || local.find("latitude") != std::string::npos ||
           local.find("longitude") != std::string::npos || local.find("altitude") != std::string::npos;
}

}  // namespace

std::vector<std::uint8_t> exifForPieces(const std::uint8_t* data, std::size_t size, bool keepGps) {
    // An empty result means the data is missing, lacks a TIFF header, or could not be rewritten
    // within maxOutput.
    if (!data) return {};
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
        data += 6;
        size -= 6;
    }
    if (size < 8 || (std::memcmp(data, "II*\0", 4) != 0 && std::memcmp(data, "MM\0*", 4) != 0)) return {};
    return ExifRewriter(data, size, keepGps).run();
}

std::string xmpForPieces(std::string xmp, bool keepGps) {
    removeProperties(xmp, [](std::string_view name) { return name == "tiff:Orientation"; });
    // Orientation is always removed; position properties only when GPS is not to be kept.
    if (!keepGps) removeProperties(xmp, isPositionProperty);
    return xmp;
}

std::string jpegMetadataLeftOut(std::size_t exifBytes, std::size_t xmpBytes) {
    // Sizes round up to whole kilobytes: 65537 bytes gives (65537 + 1023) / 1024 = 65 KB.
    const auto kb = [](std::size_t bytes) { return std::to_string((bytes + 1023) / 1024) + " KB"; };
    std::string what;
    if (exifBytes > kMaxJpegExifBytes) what = "its EXIF block of " + kb(exifBytes);
    if (xmpBytes > kMaxJpegXmpBytes)
        what += (what.empty() ? "its XMP packet of " : " and its XMP packet of ") + kb(xmpBytes);
    // An empty text means both blocks fit and nothing is left out.
    if (what.empty()) return what;
    return what + " cannot go into a JPEG piece (64 KB at most) and is left out";
}

std::string jpegMetadataLeftOut(const std::vector<std::uint8_t>* exif, const std::vector<std::uint8_t>* xmp,
                                bool keepGps) {
    // Only blocks that might not fit are rewritten to be measured.
    const std::size_t exifBytes =
        exif && exif->size() > kMaxJpegExifBytes ? exifForPieces(exif->data(), exif->size(), keepGps).size() : 0;
    // A block at or under its limit counts as 0 bytes here, so it is never reported as left out.
    const std::size_t xmpBytes =
        xmp && xmp->size() > kMaxJpegXmpBytes ? xmpForPieces(std::string(xmp->begin(), xmp->end()), keepGps).size() : 0;
    return jpegMetadataLeftOut(exifBytes, xmpBytes);
}

}  // namespace qelvar::kit
