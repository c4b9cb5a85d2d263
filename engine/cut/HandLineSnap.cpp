/*
 * Works out where a hand-placed cut line settles. HandLineSnapFor reads a block step from the file
 * only when the job cuts losslessly. It also turns the quiet-line scan, which is of the shrunk
 * picture, into a test on source lines. SnapHandLine then searches outward from the clamped line
 * and falls back to the block grid.
 */
#include "engine/cut/HandLineSnap.h"

#include "engine/kit/Files.h"
#include "engine/kit/JpegCoefficients.h"
#include "engine/plan/HandLines.h"
#include "engine/write/LosslessJpeg.h"

#include <algorithm>

namespace qelvar {

namespace {

// Gives 1, meaning no grid, when the job does not cut losslessly, the file will not open or no
// lossless grid is found. Otherwise it gives the grid step along the cut axis: stepY for rows,
// stepX for columns.
std::uint32_t blockStepOf(const CutJob& job, const std::string& path, bool rows) {
    if (!CutsLosslessly(job)) return 1;
    kit::InputFile file;
    kit::Error error;
    if (!file.open(path, error)) return 1;
    // A JPEG the run cannot cut losslessly is re-encoded, and cut anywhere.
    const auto grid = kit::losslessJpegGrid(file);
    return grid ? (rows ? grid->stepY : grid->stepX) : 1;
}

bool onBlock(std::int64_t line, std::uint32_t step) { return line % std::int64_t(step) == 0; }

}  // namespace

HandLineSnap HandLineSnapFor(const CutJob& job, const std::string& path, PictureSize source, const QuietLineScan* scan,
                             std::int64_t reach) {
    const bool rows = job.direction == CutDirection::Horizontal;
    HandLineSnap snap;
    snap.blockStep = blockStepOf(job, path, rows);
    const std::int64_t sourceLength = rows ? source.height : source.width;
    if (!job.smartCuts || !scan || sourceLength <= 0) return snap;
    // The scan is of the picture as the job shrinks it: a source line is
    // plain when the line it shrinks into is.
    const std::int64_t scanLength = rows ? scan->height() : scan->width();
    if (scanLength <= 0) return snap;
    snap.reach = reach;
    snap.quiet = [quiet = scan->quiet(), rows, sourceLength, scanLength](std::int64_t line) {
        if (line < 0 || line >= sourceLength) return false;
        return quiet(rows, std::min(line * scanLength / sourceLength, scanLength - 1));
    };
    return snap;
}

std::int64_t SnapHandLine(const HandLineSnap& snap, std::int64_t line, std::int64_t length) {
    if (length < 2) return line;
    line = std::clamp<std::int64_t>(line, 1, length - 1);
    const std::uint32_t step = std::max<std::uint32_t>(snap.blockStep, 1);
    if (snap.quiet && snap.reach > 0) {
        const auto fits = [&](std::int64_t t, bool bothSides) {
            if (t < 1 || t > length - 1 || !onBlock(t, step)) return false;
            return bothSides ? snap.quiet(t - 1) && snap.quiet(t) : snap.quiet(t - 1) || snap.quiet(t);
        };
        // The both-sides pass covers the whole reach before the one-side pass, so a nearer weak
        // fit never beats a farther strong one. Within a pass, line − d is tried before line + d,
        // which breaks ties towards the top or left.
        for (const bool bothSides : {true, false})
            for (std::int64_t d = 0; d <= snap.reach; ++d) {
                if (fits(line - d, bothSides)) return line - d;
                if (fits(line + d, bothSides)) return line + d;
            }
    }
    // With no fit within reach, or no smart snapping, only the block grid moves the line.
    return step > 1 ? NearestBlockLine(line, length, step) : line;
}

}  // namespace qelvar
