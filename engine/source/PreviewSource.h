// Pictures as the window shows them, whatever their size: one load that
// holds a picture the kit can hold and takes the rows of one it cannot,
// shrunk or scanned for plain lines as they come. Every row is decoded, so a
// file damaged anywhere is still found out.
#pragma once

#include "engine/cut/QuietLineScan.h"
#include "engine/job/CutJob.h"
#include "engine/kit/Picture.h"
#include "engine/kit/rows/RowSink.h"
#include "engine/plan/ShrinkRule.h"

#include <memory>
#include <optional>
#include <string>

namespace qelvar {

struct ShownPicture {
    PictureSize size;      // the picture's own, upright
    kit::Picture picture;  // shrunk to fit
};

// The picture shrunk to at most fitWidth × fitHeight (each side on its own,
// never enlarged), and its own size; null when it cannot be read.
std::optional<ShownPicture> LoadShownPicture(const std::string& path, std::uint32_t fitWidth, std::uint32_t fitHeight);

// A part of the picture, upright, for a view that zooms into a picture too
// large to show whole: the picture shrunk to at most `whole` (each side on
// its own, never enlarged; its own size for full size), and of that the box,
// cut to it, as 24-bit RGB; null when it cannot be read. A picture its
// decoder can stream is never held whole: its rows pass by, and reading
// stops after the box's last row.
std::optional<kit::Picture> LoadPicturePart(const std::string& path, kit::ShrinkSize whole, kit::Box box);

// The plain lines of the picture shrunk as the job shrinks it, as the run
// that cuts it finds them; null when it cannot be read.
std::unique_ptr<QuietLineScan> ScanQuietLines(const std::string& path, const CutJob& job);

}  // namespace qelvar
