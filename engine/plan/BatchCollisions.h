// Two sources of a run that would be written to one place: refused at the
// start, before anything is written, as keep-name collisions are.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/job/StartChecks.h"
#include "engine/run/RunSink.h"

#include <optional>
#include <string>

namespace qelvar {

// Two different folders of a tree that are one batch under the destination
// (a/ch1 and b/ch1 from two roots, which would be joined, numbered and
// archived as one), or two batches whose archives have one name (a loose
// src/ch1.png and a folder src/ch1/, both OUT/ch1.cbz). The collision names
// the two sources (a folder, or the first picture of the destination's own
// batch) and the place both would be written to.
std::optional<KeepNameCollision> FindBatchCollision(const CutJob& job, LivePictureList& rows);

// The window's box for such a collision, naming both sources.
std::string BatchCollisionMessage(const KeepNameCollision& collision);
inline constexpr const char* kBatchCollision = QT_TRANSLATE_NOOP("qelvar::Engine", "有两个来源会写到同一个地方!");

}  // namespace qelvar
