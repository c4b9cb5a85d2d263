#include "engine/kit/codecs/Exif.h"

#include <cstring>

namespace qelvar::kit {

int exifOrientation(const std::uint8_t* data, std::size_t size) {
    if (!data) return 1;
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
        data += 6;
        size -= 6;
    }
    if (size < 8) return 1;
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
    if (ifd > size || size - ifd < 2) return 1;
    const unsigned entries = u16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
        const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
        if (entry + 12 > size) break;
        constexpr unsigned kOrientationTag = 0x0112, kShort = 3;
        if (u16(entry) != kOrientationTag) continue;
        if (u16(entry + 2) != kShort || u32(entry + 4) != 1) return 1;
        const unsigned value = u16(entry + 8);  // a lone SHORT sits at the start of the value field
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

}  // namespace qelvar::kit
