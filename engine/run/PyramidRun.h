// One picture of a run made into a pyramid, in place of its pieces: its
// rows (decoded as they come, or from the picture held whole) go to the
// pyramid's levels, its tiles are encoded on the run's threads, and the
// pyramid is put in place whole once every tile is written. It is reported
// as the picture's one piece.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/plan/PieceNames.h"
#include "engine/run/RunTally.h"
#include "engine/source/LoadPicture.h"
#include "engine/write/SourceFiles.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace qelvar {

class TaskPool;

struct PyramidPicture {
    int row;
    std::string path;
    std::int64_t number;  // as named
    NameWidths widths;
    std::string folder;                    // the batch's
    const SourceFiles* sources = nullptr;  // the run's pictures, never replaced
};

struct PyramidThreads {
    TaskPool* pool = nullptr;  // null: every tile on the calling thread
    unsigned threads = 1;
};

// The pyramid of `picture`, loaded as `loaded` (held whole, or to be
// streamed when it came back streamed).
void CutPyramid(const CutJob& job, const PyramidPicture& picture, const LoadedPicture& loaded, PyramidThreads threads,
                RunTally& tally, const std::atomic<bool>& stop);

}  // namespace qelvar
