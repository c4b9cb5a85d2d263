#include "engine/kit/FormatLimits.h"

namespace qelvar::kit {

std::uint32_t maxPictureSide(Format format) {
    switch (format) {
    case Format::Webp:
        return 16383;  // 14-bit fields
    // 16-bit fields; libjpeg stops a little short of them, against overflows.
    case Format::Jpg: return 65500;
    case Format::Gif: return 65535;
    // AV1 codes sides of up to 16 bits less one, and libaom takes no more.
    case Format::Avif: return 65536;
    // libjxl codes up to 2^30 a side, at the codestream's higher level beyond 2^18.
    case Format::Jxl: return 1073741824;
    default: return 0;
    }
}

std::string formatLimitText(Format format) {
    const char* name = format == Format::Webp   ? "WebP"
                       : format == Format::Jpg  ? "JPEG"
                       : format == Format::Gif  ? "GIF"
                       : format == Format::Avif ? "AVIF"
                       : format == Format::Jxl  ? "JPEG XL"
                                                : "The format";
    return std::string(name) + ": picture wider or taller than " + std::to_string(maxPictureSide(format)) + " pixels";
}

}  // namespace qelvar::kit
