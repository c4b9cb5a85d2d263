// A picture's border found for the window's preview, as a trimmed run finds
// it: every row decoded once, streamed where the format streams, at the
// picture's own size.
#pragma once

#include "engine/kit/Picture.h"

#include <optional>
#include <string>

namespace qelvar {

// The part of the picture at `path` inside its uniform border; none when it
// is all border or cannot be read.
std::optional<kit::Box> ScanTrimContent(const std::string& path, int tolerance);

}  // namespace qelvar
