// How a run shrinks a picture before cutting it.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/kit/Picture.h"

#include <cstdint>

namespace qelvar {

// The shrink rule: the other side in proportion (double, truncated); the kit
// refuses to enlarge, so pictures already smaller pass unchanged. False only
// when a shrink the rule asks for failed (out of memory): the picture is then
// not as the run wants it, and lastError() says why.
bool ApplyShrink(kit::Picture& picture, const CutJob& job);
// The size the shrink rule gives a width × height picture (unchanged where
// the rule leaves it as it is).
struct PictureSize {
    std::uint32_t width, height;
};
PictureSize ShrunkSize(const CutJob& job, std::uint32_t width, std::uint32_t height);

}  // namespace qelvar
