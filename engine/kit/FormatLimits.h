// The largest picture each output format can hold, a side at a time: what
// the format's own fields allow, or where its encoder refuses less, what the
// encoder accepts.
#pragma once

#include "engine/kit/Picture.h"

#include <cstdint>
#include <string>

namespace qelvar::kit {

// The most pixels a side of a picture in this format may have; 0 where the
// format sets no limit a picture the kit can hold would meet.
std::uint32_t maxPictureSide(Format format);

inline bool fitsFormat(Format format, std::uint64_t width, std::uint64_t height) {
    const std::uint32_t limit = maxPictureSide(format);
    return limit == 0 || (width <= limit && height <= limit);
}

// "WebP: picture wider or taller than 16383 pixels", an encoder's refusal.
std::string formatLimitText(Format format);

}  // namespace qelvar::kit
