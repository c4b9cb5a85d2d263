// Where a picture's pieces lie for a job: equal strips, a grid, pieces of a
// set size, each with or without smart cuts. The worker cuts by these
// rectangles and the window draws them over its preview, so both always agree.
#pragma once

#include "engine/job/CutJob.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace qelvar {

// Left, top, right, bottom as passed to crop.
struct CropRect {
    std::int64_t left, top, right, bottom;
    friend bool operator==(const CropRect&, const CropRect&) = default;
};

// The lines a cut may fall on: every `x`-th column and `y`-th row from the
// top left, and the picture's edges. A lossless JPEG cut keeps to the
// picture's block grid; every other cut may fall anywhere.
struct CutGrid {
    std::uint32_t x = 1, y = 1;
};

// The pieces of a width × height picture in the order they are numbered,
// each with left <= right and top <= bottom. An equal division too fine for
// the picture gives empty pieces, which the worker reports as failed.
// `pixels` is read only for smart cuts; without it every cut stays where an
// equal division (or the piece size) puts it.
//
// With hand lines (CutJob::cutsAt, in this picture's pixels: see
// PictureCutJob) the cut's side is cut at exactly those lines, whatever the
// count, size or smart cuts say; a grid's other side keeps its lines. On a
// block grid each hand line moves to its nearest grid line (HandLineSpans).
//
// On a grid coarser than a pixel each cut moves to the nearest grid line
// (ties towards the piece's start), smart cuts to the nearest quiet grid
// line in reach, and the last piece takes the rest; two cuts that meet on a
// line leave an empty piece between them. A piece of a set size ends on the
// last grid line within the size, or on the first past it when the size is
// below one grid step. An overlap grows to whole grid steps.
std::vector<CropRect> PieceRects(const CutJob& job, std::uint32_t width, std::uint32_t height,
                                 const kit::PictureView* pixels = nullptr, CutGrid grid = {});

// Whether line `line` is plain: a row when `row`, else a column.
using QuietLines = std::function<bool(bool row, std::int64_t line)>;

// The same, for smart cuts that learn which lines are plain from `quiet`
// (none: no smart cuts) rather than from the pixels.
std::vector<CropRect> PieceRects(const CutJob& job, std::uint32_t width, std::uint32_t height, const QuietLines& quiet,
                                 CutGrid grid = {});

// Spans along one side of the picture, [begin, end) in pixels, in the order
// they are read.
using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;

// One side of the picture as the cuts see it. Positions are counted in
// reading order (from the far edge when reversed); a cut at position t lies
// between the lines on either side of it.
class Axis {
public:
    // quiet: whether a line (in pixels, not reading order) is plain; none
    // for cuts that stay where they fall. Every piece but the first reaches
    // `overlap` lines back over its cut. Cuts fall on every `step`-th line
    // (CutGrid).
    Axis(std::int64_t length, bool reversed, std::int64_t overlap, std::function<bool(std::int64_t)> quiet,
         std::uint32_t step = 1);

    std::int64_t length() const { return m_length; }
    bool smart() const { return bool(m_quiet); }
    bool gridded() const { return m_step > 1; }
    bool reversed() const { return m_reversed; }

    // The nearest quiet cut to `nominal` within (low, high) on the grid,
    // preferring a cut with plain lines on both sides over one beside a
    // single plain line; nothing when neither is in reach (or cuts are not
    // smart).
    std::optional<std::int64_t> quietCut(std::int64_t nominal, std::int64_t low, std::int64_t high);
    // The grid line nearest `nominal` at or past `low` (ties towards `low`).
    std::int64_t nearestGridCut(std::int64_t nominal, std::int64_t low) const;
    // The last grid line past `from` and at most at `limit`, or the first one
    // past `from` when there is none.
    std::int64_t lastGridCutWithin(std::int64_t from, std::int64_t limit) const;
    bool onGrid(std::int64_t t) const;

    // Reading positions to pixel spans.
    Spans spans(const std::vector<std::int64_t>& cuts) const;
    std::int64_t overlap() const { return m_overlap; }

private:
    static constexpr signed char kUnknown = -1;
    bool quietAt(std::int64_t t);
    bool clean(std::int64_t cut, bool bothSides);

    std::int64_t m_length;
    bool m_reversed;
    std::int64_t m_step;
    std::int64_t m_overlap;
    std::function<bool(std::int64_t)> m_quiet;
    std::vector<signed char> m_known;  // per line: unknown, quiet or not
};

// The cuts along one axis made one at a time, in reading order: `pieces`
// equal pieces, or pieces of at most `size` lines when size > 0. The first
// cut is 0 and the last the far end of what is kept. A picture whose lines
// arrive in reading order can be cut as they come: each cut reads no line at
// or past linesNeeded().
class AxisCuts {
public:
    AxisCuts(Axis& axis, std::int64_t pieces, std::int64_t size);
    bool done() const;
    // The next cut is the far end, which reads no line but closes the last piece.
    bool lastCutNext() const;
    std::int64_t linesNeeded() const;
    std::int64_t next();
    const std::vector<std::int64_t>& cuts() const { return m_cuts; }

private:
    std::pair<std::int64_t, std::int64_t> window() const;

    Axis& m_axis;
    std::int64_t m_pieces, m_size, m_piece;
    std::vector<std::int64_t> m_cuts;
    bool m_done = false;
};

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
