// Pictures as the window shows them whatever their size, for those too
// large to hold whole that their decoder hands out in rows: shrunk, or
// scanned for plain lines, as their rows come, never held. Every row is
// decoded, so a file damaged anywhere is still found out.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/cut/QuietLineScan.h"
#include "engine/plan/ShrinkRule.h"
#include "engine/kit/Picture.h"

#include <memory>
#include <optional>
#include <string>

namespace qelvar {

struct ShownPicture {
    PictureSize size;      // the picture's own, upright
    kit::Picture picture;  // shrunk to fit
};

// The picture shrunk to at most fitWidth × fitHeight (each side on its own,
// never enlarged), and its own size; null when it cannot be read that way.
std::optional<ShownPicture> StreamShownPicture(const std::string& path, std::uint32_t fitWidth,
                                               std::uint32_t fitHeight);

// The plain lines of the picture shrunk as the job shrinks it, as a run
// that cuts it as its rows come finds them; null when it cannot be read that way.
std::unique_ptr<QuietLineScan> StreamQuietLines(const std::string& path, const CutJob& job);

}  // namespace qelvar
