// One picture of a run made into a pyramid, in place of its pieces: its
// rows (decoded as they come, or from the picture held whole) go to the
// pyramid's levels, its tiles are encoded on the run's threads, and the
// pyramid is put in place whole once every tile is written.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/source/LoadPicture.h"

#include <atomic>
#include <string>

namespace qelvar {

class TaskPool;

struct PyramidOutcome {
    enum class End { Saved, PictureFailed, Failed, Stopped };
    End end = End::Failed;
    std::string reason;
};

struct PyramidTarget {
    std::string destFolder;
    std::string name;          // PyramidName
    TaskPool* pool = nullptr;  // null: every tile on the calling thread
    unsigned threads = 1;
};

// The pyramid of the picture at `path`, loaded as `loaded` (held whole, or
// to be streamed when it came back streamed).
PyramidOutcome MakePyramid(const CutJob& job, const std::string& path, const LoadedPicture& loaded,
                           const PyramidTarget& target, const std::atomic<bool>& stop);

// The path of the file that shows the pyramid is there (NAME.dzi, NAME).
std::string PyramidOutputPath(const CutJob& job, const std::string& destFolder, const std::string& name);

}  // namespace qelvar
