/*
 * Moves hand-placed cut lines between the source picture's pixels and the pixels of the picture as
 * cut, checks them, and turns them into spans along an Axis. PictureCutJob scales lines from
 * source to cut pixels, and HandLinesInSource scales them back with the same rounding. CutLinesOf
 * finds the lines again from laid-out rectangles. HandLinesRefusal checks lines before a picture
 * is cut. HandLineSpans moves each line to a block line with NearestBlockLine and passes the
 * sorted cuts to Axis::spans.
 */
#include "engine/plan/HandLines.h"

#include "engine/plan/PieceLayout.h"

#include <algorithm>

namespace qelvar {

namespace {

// A horizontal cut splits rows, so its lines count down the height.
bool cutsRows(const CutJob& job) { return job.direction == CutDirection::Horizontal; }

}  // namespace

CutJob PictureCutJob(const CutJob& job, const std::vector<std::int64_t>& rowCuts, PictureSize source) {
    CutJob result = job;
    // A picture's own lines replace the job's only when it has any.
    if (!rowCuts.empty()) result.cutsAt = rowCuts;
    const PictureSize cut = ShrunkSize(job, source.width, source.height);
    const std::int64_t from = cutsRows(job) ? source.height : source.width;
    const std::int64_t to = cutsRows(job) ? cut.height : cut.width;
    // Equal lengths need no scaling, and a source length of 0 would divide by zero.
    if (from == to || from <= 0) return result;
    for (std::int64_t& line : result.cutsAt) line = (line * to * 2 + from) / (from * 2);
    return result;
}

std::vector<std::int64_t> CutLinesOf(const CutJob& job, const std::vector<CropRect>& rects, std::uint32_t width,
                                     std::uint32_t height) {
    const bool rows = cutsRows(job);
    const std::int64_t length = rows ? height : width;
    // A grid reads its rows top to bottom whatever the order.
    const bool reversed = job.reverseOrder && !(rows && job.gridColumns > 0 && job.gridRows > 0);
    // A piece's far side in reading order is its line; an overlap only
    // moves its near side.
    std::vector<std::int64_t> lines;
    for (const CropRect& r : rects) {
        // In reverse reading order a piece's far side is its top or left. Lines at 0 or at the far
        // edge are the picture's edges, not cuts.
        const std::int64_t line = reversed ? (rows ? r.top : r.left) : (rows ? r.bottom : r.right);
        if (line > 0 && line < length) lines.push_back(line);
    }
    // In a grid the same line comes from every piece beside it, so the lines are sorted and
    // duplicates dropped.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

std::vector<std::int64_t> HandLinesInSource(const CutJob& job, const std::vector<std::int64_t>& cutLines,
                                            PictureSize source) {
    const PictureSize cut = ShrunkSize(job, source.width, source.height);
    const std::int64_t from = cutsRows(job) ? cut.height : cut.width;
    const std::int64_t to = cutsRows(job) ? source.height : source.width;
    std::vector<std::int64_t> lines = cutLines;
    if (from == to || from <= 0) return lines;
    // With the lengths swapped: 750 with `from` 3000 and `to` 4000 gives 6003000 / 6000, which is
    // 1000, the line PictureCutJob started from.
    for (std::int64_t& line : lines) line = (line * to * 2 + from) / (from * 2);
    return lines;
}

std::string HandLinesRefusal(const CutJob& job, PictureSize source) {
    const bool rows = cutsRows(job);
    const std::int64_t length = rows ? source.height : source.width;
    // Lines are checked in source pixels against the source length, and the first one outside is
    // the one reported.
    for (const std::int64_t line : job.cutsAt)
        if (line <= 0 || line >= length)
            return "the cut line at " + std::to_string(line) + " lies outside the picture's " + std::to_string(length) +
                   (rows ? " rows" : " columns");
    // Every piece of a keep-name run takes the picture's own name.
    if (HasHandLines(job) && job.naming == NamingMode::KeepName)
        return "its cut lines give several pieces, and pieces that keep the picture's name would replace each other";
    if (job.overlap <= 0 || !HasHandLines(job)) return {};
    const PictureSize cut = ShrunkSize(job, source.width, source.height);
    // The overlap applies to the picture as cut, so the smallest piece is measured after the lines
    // are scaled through the shrink: a line at 100 in a 4000-pixel source shrunk to 3000 leaves a
    // piece of 75, and an overlap of 80 is refused.
    const std::int64_t smallest =
        SmallestHandPiece(PictureCutJob(job, {}, source).cutsAt, rows ? cut.height : cut.width);
    if (job.overlap < smallest) return {};
    return "the overlap of " + std::to_string(job.overlap) + " pixels is not smaller than the smallest piece, " +
           std::to_string(smallest) + " pixels";
}

// Both edges are added, then the cuts are sorted and deduplicated, so a repeated line leaves no
// empty piece. Lines {300, 100} in 1000 give cuts 0, 100, 300, 1000 and a smallest piece of 100.
// With no lines the answer is `length`.
std::int64_t SmallestHandPiece(const std::vector<std::int64_t>& lines, std::int64_t length) {
    std::vector<std::int64_t> cuts = lines;
    cuts.push_back(0);
    cuts.push_back(length);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::int64_t smallest = length;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) smallest = std::min(smallest, cuts[i + 1] - cuts[i]);
    return smallest;
}

std::int64_t NearestBlockLine(std::int64_t line, std::int64_t length, std::uint32_t step) {
    const std::int64_t s = step;
    // A step of 0 or 1 makes every pixel a block line.
    if (s <= 1) return line;
    std::int64_t snapped = line % s * 2 <= s ? line - line % s : line - line % s + s;
    if (snapped >= length) snapped -= s;
    if (snapped <= 0) snapped = s;
    return snapped > 0 && snapped < length ? snapped : line;
}

Spans HandLineSpans(const Axis& axis, const std::vector<std::int64_t>& lines, std::uint32_t step) {
    const std::int64_t length = axis.length();
    std::vector<std::int64_t> cuts;
    for (std::int64_t line : lines) {
        // Snapping comes before the bounds check, so a line near an edge can be dropped after it
        // moves. Lines are then mirrored on a reversed axis, because Axis::spans takes its cuts in
        // reading order.
        if (step > 1) line = NearestBlockLine(line, length, step);
        if (line <= 0 || line >= length) continue;
        cuts.push_back(axis.reversed() ? length - line : line);
    }
    // With the edges added, lines snapped onto the same block line become one cut.
    cuts.push_back(0);
    cuts.push_back(length);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return axis.spans(cuts);
}

}  // namespace qelvar
