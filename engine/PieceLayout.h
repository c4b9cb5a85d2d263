// Where a picture's pieces lie for a job: equal strips, a grid, pieces of a
// set size, each with or without smart cuts. The worker cuts by these
// rectangles and the window draws them over its preview, so both always agree.
#pragma once

#include "engine/CutJob.h"

#include <cstdint>
#include <vector>

namespace qelvar {

// Left, top, right, bottom as passed to crop.
struct CropRect {
    std::int64_t left, top, right, bottom;
    friend bool operator==(const CropRect&, const CropRect&) = default;
};

// The pieces of a width × height picture in the order they are numbered,
// each with left <= right and top <= bottom. An equal division too fine for
// the picture gives empty pieces, which the worker reports as failed.
// `pixels` is read only for smart cuts; without it every cut stays where an
// equal division (or the piece size) puts it.
std::vector<CropRect> PieceRects(const CutJob& job, std::uint32_t width, std::uint32_t height,
                                 const kit::PictureView* pixels = nullptr);

// How many pieces every picture gives: the grid's tiles or the strips.
// Pieces of a set size depend on the picture: PieceRects counts them.
std::int64_t FixedPieceCount(const CutJob& job);

// The smallest piece of a width × height picture along every side that has
// cut lines, as plain cuts lay them out; the largest number when no side
// has any (one piece). The rest that pieces of a set size end with does not
// count: an overlap reaches back from it into the full piece before.
std::int64_t SmallestPiece(const CutJob& job, std::uint32_t width, std::uint32_t height);

// A row (or column) whose pixels all stay within `tolerance` of each other
// in every colour channel: a gutter, a margin, plain background.
bool IsQuietLine(const kit::PictureView& pixels, bool row, std::uint32_t index, int tolerance);

}  // namespace qelvar
