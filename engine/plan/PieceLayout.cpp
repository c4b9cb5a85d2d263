/*
 * Lays out crop rectangles by cutting the rows and the columns into spans and pairing every row
 * span with every column span. Axis holds one side's length, its reading direction, its grid step,
 * an overlap rounded up to that step, and a cache of answers from the quiet-line test. AxisCuts
 * places one cut after another along an Axis. For each cut it asks for a quiet line near the
 * nominal position, and falls back to a grid line. PieceRects picks grid, hand lines, piece count
 * or piece size, and IsQuietLine is the pixel test that smart cuts use.
 */
#include "engine/plan/PieceLayout.h"

#include "engine/plan/HandLines.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

namespace qelvar {

// On a grid the overlap is whole grid steps, at least as many lines as asked,
// so that a piece reaching back over its cut still starts on a grid line.
Axis::Axis(std::int64_t length, bool reversed, std::int64_t overlap, std::function<bool(std::int64_t)> quiet,
           std::uint32_t step)
    : m_length(length), m_reversed(reversed), m_step(std::max<std::uint32_t>(step, 1)),
      m_overlap((overlap + m_step - 1) / m_step * m_step), m_quiet(std::move(quiet)),
      m_known(m_quiet ? std::size_t(length) : 0, kUnknown) {}

// Two passes: the first asks for quiet lines on both sides of the cut, the second for either side.
// Each pass searches outward from `nominal`, trying below before above, strictly between `low` and
// `high`. nullopt when the axis is not smart or no line qualifies, so callers fall back to a grid
// line.
std::optional<std::int64_t> Axis::quietCut(std::int64_t nominal, std::int64_t low, std::int64_t high) {
    if (!smart()) return std::nullopt;
    for (const bool bothSides : {true, false}) {
        for (std::int64_t d = 0; nominal - d > low || nominal + d < high; ++d) {
            if (nominal - d > low && onGrid(nominal - d) && clean(nominal - d, bothSides)) return nominal - d;
            if (nominal + d < high && onGrid(nominal + d) && clean(nominal + d, bothSides)) return nominal + d;
        }
    }
    return std::nullopt;
}

// `nominal` is clamped into [low, length], then the search goes outward with the lower line first
// at equal distance. It always ends, since the far edge counts as on the grid.
std::int64_t Axis::nearestGridCut(std::int64_t nominal, std::int64_t low) const {
    nominal = std::clamp<std::int64_t>(nominal, low, m_length);
    for (std::int64_t d = 0;; ++d) {
        if (nominal - d >= low && onGrid(nominal - d)) return nominal - d;
        if (nominal + d <= m_length && onGrid(nominal + d)) return nominal + d;
    }
}

// The latest grid line after `from` and no later than `limit`. If there is none, the first grid
// line after `from`, which can lie up to a step beyond `limit`. The far edge counts as a grid
// line, so the second loop always ends.
std::int64_t Axis::lastGridCutWithin(std::int64_t from, std::int64_t limit) const {
    for (std::int64_t t = std::min(limit, m_length); t > from; --t)
        if (onGrid(t)) return t;
    for (std::int64_t t = from + 1;; ++t)
        if (onGrid(t)) return t;
}

// Grid lines count from the picture's top left whatever the reading order.
bool Axis::onGrid(std::int64_t t) const {
    // The edges, and anything past them, count as grid lines, so a cut there is always allowed.
    if (t <= 0 || t >= m_length) return true;
    return (m_reversed ? m_length - t : t) % m_step == 0;
}

// The overlap reaches back in reading order, towards the piece before, and
// never past the picture's edge.
Spans Axis::spans(const std::vector<std::int64_t>& cuts) const {
    Spans result;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        // Each piece after the first starts `m_overlap` lines before its cut, never before 0. Cuts
        // 0, 100, 200 with an overlap of 16 give (0, 100) and (84, 200). Reversed on a length of
        // 200, these become (100, 200) and (0, 116).
        const std::int64_t begin = i == 0 ? cuts[i] : std::max<std::int64_t>(0, cuts[i] - m_overlap);
        if (m_reversed)
            result.emplace_back(m_length - cuts[i + 1], m_length - begin);
        else
            result.emplace_back(begin, cuts[i + 1]);
    }
    return result;
}

// Positions outside the axis are never quiet. A reversed position is mirrored so that the cache
// and the callback always count lines from the top or left. Each line is tested at most once, and
// its answer is stored as 1 or 0.
bool Axis::quietAt(std::int64_t t) {
    if (t < 0 || t >= m_length) return false;
    const std::int64_t line = m_reversed ? m_length - 1 - t : t;
    signed char& known = m_known[std::size_t(line)];
    if (known == kUnknown) known = m_quiet(line) ? 1 : 0;
    return known == 1;
}
// A cut at `cut` falls between lines cut - 1 and cut.
bool Axis::clean(std::int64_t cut, bool bothSides) {
    return bothSides ? quietAt(cut - 1) && quietAt(cut) : quietAt(cut - 1) || quietAt(cut);
}

// `pieces` equal pieces. Plain cuts drop the remainder at the far end; smart
// cuts move each cut less than half a piece either way and keep everything,
// as do cuts on a grid.
// Pieces of at most `size` lines; the last holds the rest. Smart cuts only
// move back towards the piece's start (less than half a piece), so that no
// piece grows past the size.
AxisCuts::AxisCuts(Axis& axis, std::int64_t pieces, std::int64_t size)
    : m_axis(axis), m_pieces(pieces), m_size(size),
      m_piece(size > 0 ? size : axis.length() / std::max<std::int64_t>(pieces, 1)) {
    // The cuts start at 0, so there is always a last cut to measure from. The piece is `size`, or
    // the length divided by the count.
    m_cuts.push_back(0);
}

bool AxisCuts::done() const { return m_done; }

// The window the next cut's search looks at: (low, high), reading lines
// low - 1 to high - 1.
std::pair<std::int64_t, std::int64_t> AxisCuts::window() const {
    // In size mode a cut lies within half a size before the nominal line and never past it. Last
    // cut 0 with size 100 gives (50, 101), which allows cuts 51 to 100.
    const std::int64_t last = m_cuts.back();
    if (m_size > 0) {
        const std::int64_t nominal = last + m_size;
        return {std::max(last, nominal - (m_size + 1) / 2), nominal + 1};
    }
    const std::int64_t nominal = std::int64_t(m_cuts.size()) * m_piece;
    // Pieces of 100 give a window of (50, 150) around 100, so a cut moves at most 49 either way.
    const std::int64_t reach = (m_piece + 1) / 2;  // less than half a piece
    return {std::max(last, nominal - reach), std::min(m_axis.length(), nominal + reach)};
}

bool AxisCuts::lastCutNext() const {
    // Size mode ends once the rest fits in one piece. Count mode ends once `m_pieces` cuts are
    // held, the leading 0 among them.
    if (m_size > 0) return m_axis.length() - m_cuts.back() <= m_size;
    return std::int64_t(m_cuts.size()) >= m_pieces;
}

std::int64_t AxisCuts::linesNeeded() const {
    // No line needs reading when no search follows. Otherwise the next search reads up to line
    // high - 1, and the value returned is `high`.
    if (m_done || lastCutNext() || !m_axis.smart()) return 0;
    return window().second;
}

std::int64_t AxisCuts::next() {
    if (lastCutNext()) {
        m_done = true;
        // Only plain count cuts end short of the far edge, at pieces × piece: 1003 lines in 4
        // pieces end at 1000, and the last 3 lines are dropped.
        const bool keepAll = m_size > 0 || m_axis.smart() || m_axis.gridded();
        m_cuts.push_back(keepAll ? m_axis.length() : m_pieces * m_piece);
    } else if (m_size > 0) {
        const auto [low, high] = window();
        const std::int64_t last = m_cuts.back(), nominal = last + m_size;
        // The grid fallback can land a step past `nominal` and even past the far edge. The next
        // line ends the cuts there and clamps the cut.
        const std::int64_t cut = m_axis.quietCut(nominal, low, high).value_or(m_axis.lastGridCutWithin(last, nominal));
        // A grid step past the size may already reach the far edge.
        m_done = cut >= m_axis.length();
        m_cuts.push_back(std::min(cut, m_axis.length()));
    } else {
        const auto [low, high] = window();
        const std::int64_t nominal = std::int64_t(m_cuts.size()) * m_piece;
        // Without a quiet line, the cut goes to the grid line nearest `nominal`, never before the
        // last cut.
        m_cuts.push_back(m_axis.quietCut(nominal, low, high).value_or(m_axis.nearestGridCut(nominal, m_cuts.back())));
    }
    return m_cuts.back();
}

namespace {

Spans allSpans(Axis& axis, std::int64_t pieces, std::int64_t size) {
    // The cuts are placed one at a time until the last one reaches the end, then turned into
    // spans.
    AxisCuts cuts(axis, pieces, size);
    while (!cuts.done()) cuts.next();
    return axis.spans(cuts.cuts());
}

}  // namespace

std::int64_t FixedPieceCount(const CutJob& job) {
    if (job.gridColumns > 0 && job.gridRows > 0) return std::int64_t(job.gridColumns) * job.gridRows;
    return job.pieceCount();
}

std::int64_t SmallestPiece(const CutJob& job, std::uint32_t width, std::uint32_t height) {
    // A single piece has no smaller piece, so it counts as the largest possible value and never
    // limits.
    auto smallest = [](std::int64_t length, std::int64_t pieces) {
        return pieces > 1 ? length / pieces : std::numeric_limits<std::int64_t>::max();
    };
    const std::int64_t length = job.direction == CutDirection::Horizontal ? height : width;
    if (HasHandLines(job)) {
        // Hand lines set the pieces along the cut. In a grid, the pieces across the cut are equal
        // divisions and can be smaller still.
        const std::int64_t hand = SmallestHandPiece(job.cutsAt, length);
        if (job.gridColumns <= 0 || job.gridRows <= 0) return hand;
        return std::min(hand, job.direction == CutDirection::Horizontal ? smallest(width, job.gridColumns)
                                                                        : smallest(height, job.gridRows));
    }
    if (job.gridColumns > 0 && job.gridRows > 0)
        return std::min(smallest(width, job.gridColumns), smallest(height, job.gridRows));
    // When the length is no longer than `pieceSize`, the picture is a single piece, which sets no
    // limit.
    if (job.pieceSize > 0) return length > job.pieceSize ? job.pieceSize : std::numeric_limits<std::int64_t>::max();
    return smallest(length, job.pieceCount());
}

bool IsQuietLine(const kit::PictureView& pixels, bool row, std::uint32_t index, int tolerance) {
    const std::uint32_t count = row ? pixels.width : pixels.height;
    // `low` starts at white and `high` at black, so the first pixel sets both. Alpha takes no
    // part.
    kit::Rgba low{255, 255, 255, 255}, high{0, 0, 0, 0};
    for (std::uint32_t i = 0; i < count; ++i) {
        const kit::Rgba c = row ? pixels.pixel(i, index) : pixels.pixel(index, i);
        low = {std::min(low.r, c.r), std::min(low.g, c.g), std::min(low.b, c.b), 0};
        high = {std::max(high.r, c.r), std::max(high.g, c.g), std::max(high.b, c.b), 0};
        // A line stops being quiet as soon as any colour channel's range across it exceeds
        // `tolerance`. The scan stops there, without reading the rest of the line.
        if (high.r - low.r > tolerance || high.g - low.g > tolerance || high.b - low.b > tolerance) return false;
    }
    return true;
}

std::vector<CropRect> PieceRects(const CutJob& job, std::uint32_t width, std::uint32_t height,
                                 const kit::PictureView* pixels, CutGrid grid) {
    QuietLines quiet;
    // Pixels are used only when they match the picture being cut. Otherwise the callback stays
    // empty, and the cuts are plain.
    if (job.smartCuts && pixels && pixels->width == width && pixels->height == height)
        quiet = [pixels, tolerance = job.smartTolerance](bool row, std::int64_t line) {
            return IsQuietLine(*pixels, row, std::uint32_t(line), tolerance);
        };
    return PieceRects(job, width, height, quiet, grid);
}

std::vector<CropRect> PieceRects(const CutJob& job, std::uint32_t width, std::uint32_t height, const QuietLines& quiet,
                                 CutGrid grid) {
    // Smart cuts also need a quiet-line callback.
    const bool smart = job.smartCuts && quiet;
    auto axis = [&](bool rows, bool reversed) {
        std::function<bool(std::int64_t)> lineQuiet;
        if (smart) lineQuiet = [&quiet, rows](std::int64_t line) { return quiet(rows, line); };
        // A negative overlap is treated as 0.
        return Axis(rows ? height : width, reversed, std::max(0, job.overlap), std::move(lineQuiet),
                    rows ? grid.y : grid.x);
    };
    const bool horizontal = job.direction == CutDirection::Horizontal;
    const bool hand = HasHandLines(job);
    Spans columns, rows;
    // In a grid, hand lines replace the equal count only on the axis along the cut's direction;
    // the other axis keeps its row or column count.
    if (job.gridColumns > 0 && job.gridRows > 0) {
        // Rows stay top to bottom; reverse order reads each row right to left.
        Axis across = axis(false, job.reverseOrder), down = axis(true, false);
        columns =
            hand && !horizontal ? HandLineSpans(across, job.cutsAt, grid.x) : allSpans(across, job.gridColumns, 0);
        rows = hand && horizontal ? HandLineSpans(down, job.cutsAt, grid.y) : allSpans(down, job.gridRows, 0);
    } else {
        Axis along = axis(horizontal, job.reverseOrder);
        // Without a grid, only the axis along the cut is divided, and the other side stays a
        // single span covering it all.
        Spans cut = hand ? HandLineSpans(along, job.cutsAt, horizontal ? grid.y : grid.x)
                         : allSpans(along, job.pieceCount(), std::max(job.pieceSize, 0));
        (horizontal ? rows : columns) = std::move(cut);
        (horizontal ? columns : rows) = Spans{{0, horizontal ? std::int64_t(width) : std::int64_t(height)}};
    }
    std::vector<CropRect> rects;
    rects.reserve(rows.size() * columns.size());
    // Rows are the outer loop, so rectangles run row by row, each row in the order of its column
    // spans.
    for (const auto& [top, bottom] : rows)
        for (const auto& [left, right] : columns) rects.push_back({left, top, right, bottom});
    return rects;
}

}  // namespace qelvar
