// The folders a run writes into, for the clean-up of what killed runs left.
#pragma once

#include "engine/run/RunSink.h"

#include <string>
#include <vector>

namespace qelvar {

// The destination, then each batch's folder under it and the folders
// between (where an archive of a deeper batch waits in a hidden folder),
// each once, in list order.
std::vector<std::string> FoldersOfRun(const std::string& destFolder, LivePictureList& rows);

}  // namespace qelvar
