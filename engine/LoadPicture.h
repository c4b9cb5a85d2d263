// A picture of the run loaded as the run cuts it: decoded, shrunk, and
// widened to 24 bits where memory allows.
#pragma once

#include "engine/CutJob.h"
#include "engine/Failure.h"
#include "engine/kit/Picture.h"

#include <cstddef>
#include <memory>
#include <string>

namespace qelvar {

// Shared read-only by the pieces being encoded at the same time. Null when
// it failed, with the reason.
struct LoadedPicture {
    std::shared_ptr<const kit::Picture> picture;
    std::size_t bytes = 0;  // its pixels as decoded or as kept, whichever is larger
    Failure error;
};

// The picture at `path` (empty: its row is gone); never throws.
LoadedPicture loadPicture(const std::string& path, const CutJob& job) noexcept;

}  // namespace qelvar
