// Cut lines placed by hand, as one more cut geometry beside equal pieces,
// grids and piece sizes. They are kept in the source picture's pixels
// (before any shrink), so that they hold when the shrink changes; PieceRects
// counts in the pixels of the picture as cut, so a picture's lines are
// scaled through the shrink (PictureCutJob) before it is laid out.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/plan/ShrinkRule.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qelvar {

class Axis;
struct CropRect;
using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Whether the job cuts at hand lines rather than by its count or size.
inline bool HasHandLines(const CutJob& job) { return !job.cutsAt.empty(); }

// The job one picture of `source` size (upright, before the shrink) is cut
// by: its own lines (`rowCuts`, when any) in place of the job's, scaled
// through the shrink into the pixels of the picture as cut (nearest pixel),
// as PieceRects takes them. Without hand lines or a shrink, the job as it is.
CutJob PictureCutJob(const CutJob& job, const std::vector<std::int64_t>& rowCuts, PictureSize source);

// The lines along the cut's side that `rects` (PieceRects of a width ×
// height picture as cut, overlap or not, any reading order) lie between:
// what the window draws, and takes as a picture's own lines when the first
// drawn line is dragged. Ascending, the edges left out.
std::vector<std::int64_t> CutLinesOf(const CutJob& job, const std::vector<CropRect>& rects, std::uint32_t width,
                                     std::uint32_t height);

// Lines in the pixels of the picture as cut, back in source pixels: the
// nearest, so that PictureCutJob gives each back exactly.
std::vector<std::int64_t> HandLinesInSource(const CutJob& job, const std::vector<std::int64_t>& cutLines,
                                            PictureSize source);

// Why a picture of `source` size cannot be cut at the job's hand lines (in
// source pixels): a line at 0 or at or past its far edge, an overlap not
// smaller than the smallest piece they leave once shrunk, or a keep-name
// run (whose pieces would all take one name). Empty when it can.
std::string HandLinesRefusal(const CutJob& job, PictureSize source);

// The smallest piece the hand lines (in the pixels of a picture `length`
// long) leave between each other and the edges.
std::int64_t SmallestHandPiece(const std::vector<std::int64_t>& lines, std::int64_t length);

// The block line nearest `line` strictly inside a picture `length` long,
// blocks of `step` from the top or left; ties towards the top or left.
// `line` itself when no block line lies inside.
std::int64_t NearestBlockLine(std::int64_t line, std::int64_t length, std::uint32_t step);

// The spans the lines cut along `axis` (each line in pixels from the top or
// left, whatever the reading order), each moved to its nearest line of a
// `step` grid; lines that meet there are one cut, and lines outside the
// picture are left out.
Spans HandLineSpans(const Axis& axis, const std::vector<std::int64_t>& lines, std::uint32_t step);

}  // namespace qelvar
