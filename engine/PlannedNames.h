// The files a run is going to write, worked out before it starts from the
// pictures' sizes alone, so that a front can say which of them are already
// there and ask before anything is replaced.
#pragma once

#include "engine/CutJob.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qelvar {

struct PlannedPicture {
    std::string path;  // UTF-8
    std::uint32_t width = 0, height = 0;
};

// The paths of every piece of every picture, in the order the run writes
// them, named as the run names them. Only smart cuts with a piece size can
// give a picture more pieces than its size alone says (a cut moved back
// leaves more behind); those extra names are not foreseen here, and a run
// that skips taken names still checks each name as it writes it.
std::vector<std::string> PlannedOutputPaths(const CutJob& job, const std::vector<PlannedPicture>& pictures);

// Those of them that are files already.
std::vector<std::string> ExistingOutputPaths(const CutJob& job, const std::vector<PlannedPicture>& pictures);

}  // namespace qelvar
