// The files a run is going to write, worked out before it starts from the
// pictures' sizes alone, so that a front can say which of them are already
// there and ask before anything is replaced.
#pragma once

#include "engine/job/CutJob.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qelvar {

struct PlannedPicture {
    std::string path;  // UTF-8
    std::uint32_t width = 0, height = 0;
    std::string folder;  // its batch's folder under the destination (LivePictureList::rowFolder)
};

// The paths of every file the run writes, in the order it writes them,
// named as the run names them: the pieces of every picture, or with an
// archive each batch's archive; a joined batch is one picture, its chapter,
// of the size its pages' sizes make. Only smart cuts with a piece size can
// give a picture more pieces than its size alone says (a cut moved back
// leaves more behind): those names are not foreseen here, and a run that
// skips taken names still checks each name as it writes it.
// `cuts`: each picture's own hand lines (LivePictureList::rowCuts), by its
// place in `pictures`; none for a picture past its end.
using PlannedCuts = std::vector<std::vector<std::int64_t>>;
std::vector<std::string> PlannedOutputPaths(const CutJob& job, const std::vector<PlannedPicture>& pictures,
                                            const PlannedCuts& cuts = {});

// Those of them that are files already.
std::vector<std::string> ExistingOutputPaths(const CutJob& job, const std::vector<PlannedPicture>& pictures,
                                             const PlannedCuts& cuts = {});

}  // namespace qelvar
