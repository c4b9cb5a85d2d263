// Where a cut line placed by hand settles. The window snaps a line when it
// is placed or dropped: to the nearest plain line within reach when smart
// cuts are on (the plain lines the run's own scan finds), and to the nearest
// block line when the run cuts the picture as lossless JPEG.
//
// The run itself cuts hand lines where they are given: a line placed in the
// window was snapped there already, and a script's lines are taken as meant.
// Only a lossless JPEG cut moves them, to its nearest block line, as it moves
// every cut (PieceRects).
//
// Every position here is along the cut's axis (rows, or columns when the job
// cuts vertically) in the source picture's pixels, before any shrink, as
// CutJob::cutsAt and LivePictureList::rowCuts hold them.
#pragma once

#include "engine/cut/QuietLineScan.h"
#include "engine/job/CutJob.h"
#include "engine/plan/ShrinkRule.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qelvar {

struct HandLineSnap {
    // Whether a line (in source pixels) is plain. None: no smart snapping.
    std::function<bool(std::int64_t line)> quiet;
    // How far a plain line may draw a line, in source pixels (the window
    // makes it a few screen pixels at its zoom). 0: no smart snapping.
    std::int64_t reach = 0;
    // The block grid along the axis when the run cuts the picture losslessly
    // (8 or 16); 1: none.
    std::uint32_t blockStep = 1;
};

// The snapping the run's settings give the picture at `path` of `source`
// size (upright, before the shrink). `scan` is the picture's plain lines as
// ScanQuietLines(path, job) finds them (of the picture as the job shrinks
// it); it must outlive the answer, and may be null when smart cuts are off
// or the scan is not ready (no smart snapping then). Reads the file's header
// only, for its block grid, and only when the job cuts losslessly.
HandLineSnap HandLineSnapFor(const CutJob& job, const std::string& path, PictureSize source, const QuietLineScan* scan,
                             std::int64_t reach);

// `line` settled: first to the nearest cut with plain lines on both sides
// within reach (then one beside a single plain line; ties towards the top or
// left), as smart cuts choose; then to the nearest block line (ties towards
// the top or left). Answers a line strictly inside the picture, 1 ..
// length - 1, for a length of at least 2; the line clamped there otherwise
// unmoved.
std::int64_t SnapHandLine(const HandLineSnap& snap, std::int64_t line, std::int64_t length);

}  // namespace qelvar
