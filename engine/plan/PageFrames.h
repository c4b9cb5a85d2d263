// Which parts of a source picture are pages: a trim keeps one rectangle of
// it, a spread split down its middle gives two (three when the spread is
// kept too). Each page is then shrunk and cut as a picture of its own, its
// pieces numbered on from the page before, so that names sort in reading
// order. The run and the preview both take the pages from here.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/kit/Picture.h"
#include "engine/plan/PieceLayout.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace qelvar {

// Whether pictures are made into pages before they are cut; at the defaults
// they are not, and each picture is cut whole as it always was.
bool PagesWanted(const CutJob& job);

// The job a picture is loaded with when its pages are found first: at full
// size (each page is shrunk on its own), lossless only where the job was.
CutJob PageSourceJob(const CutJob& job);

// The frame a trim leaves of a width × height picture whose content lies in
// `content` (TrimScan's answer): `margin` pixels of the border kept on each
// side, and on a coarser grid its edges moved out to grid lines (a lossless
// cut's blocks), never past the picture.
kit::Box TrimmedFrame(const kit::Box& content, std::int32_t margin, std::uint32_t width, std::uint32_t height,
                      CutGrid grid = {});

// Whether a frame is a spread the job splits.
bool IsSpread(const CutJob& job, const kit::Box& frame);

// The pages of a frame in reading order: the frame itself, or for a spread
// its halves (left then right, right then left when reversed), after the
// whole spread when it is kept. The middle falls on the nearest grid line.
std::vector<kit::Box> PagesOf(const CutJob& job, const kit::Box& frame, CutGrid grid = {});

}  // namespace qelvar
