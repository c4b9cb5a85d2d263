#include "engine/PieceLayout.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

namespace qelvar {

namespace {

// Spans along one side of the picture, [begin, end) in pixels, in the order
// they are read.
using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;

// One side of the picture as the cuts see it. Positions are counted in
// reading order (from the far edge when reversed); a cut at position t lies
// between the lines on either side of it.
class Axis {
public:
    Axis(std::int64_t length, bool reversed, std::int64_t overlap, std::function<bool(std::int64_t)> quiet)
        : m_length(length), m_reversed(reversed), m_overlap(overlap), m_quiet(std::move(quiet)),
          m_known(std::size_t(length), kUnknown) {}

    std::int64_t length() const { return m_length; }
    bool smart() const { return bool(m_quiet); }

    // The nearest cut to `nominal` within (low, high), preferring a cut with
    // plain lines on both sides over one beside a single plain line; where
    // neither is in reach the cut stays where it was.
    std::int64_t nearestQuietCut(std::int64_t nominal, std::int64_t low, std::int64_t high) {
        if (!smart()) return nominal;
        for (const bool bothSides : {true, false}) {
            for (std::int64_t d = 0; nominal - d > low || nominal + d < high; ++d) {
                if (nominal - d > low && clean(nominal - d, bothSides)) return nominal - d;
                if (nominal + d < high && clean(nominal + d, bothSides)) return nominal + d;
            }
        }
        return nominal;
    }

    // Reading positions to pixel spans. The overlap reaches back in reading
    // order, towards the piece before, and never past the picture's edge.
    Spans spans(const std::vector<std::int64_t>& cuts) const {
        Spans result;
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            const std::int64_t begin = i == 0 ? cuts[i] : std::max<std::int64_t>(0, cuts[i] - m_overlap);
            if (m_reversed)
                result.emplace_back(m_length - cuts[i + 1], m_length - begin);
            else
                result.emplace_back(begin, cuts[i + 1]);
        }
        return result;
    }

private:
    static constexpr signed char kUnknown = -1;

    bool quietAt(std::int64_t t) {
        if (t < 0 || t >= m_length) return false;
        const std::int64_t line = m_reversed ? m_length - 1 - t : t;
        signed char& known = m_known[std::size_t(line)];
        if (known == kUnknown) known = m_quiet(line) ? 1 : 0;
        return known == 1;
    }
    bool clean(std::int64_t cut, bool bothSides) {
        return bothSides ? quietAt(cut - 1) && quietAt(cut) : quietAt(cut - 1) || quietAt(cut);
    }

    std::int64_t m_length;
    bool m_reversed;
    std::int64_t m_overlap;
    std::function<bool(std::int64_t)> m_quiet;
    std::vector<signed char> m_known;  // per line: unknown, quiet or not
};

// `pieces` equal pieces. Plain cuts drop the remainder at the far end; smart
// cuts move each cut less than half a piece either way and keep everything.
Spans equalSpans(Axis& axis, std::int64_t pieces) {
    const std::int64_t piece = axis.length() / pieces;
    std::vector<std::int64_t> cuts{0};
    for (std::int64_t k = 1; k < pieces; ++k) {
        const std::int64_t nominal = k * piece;
        const std::int64_t reach = (piece + 1) / 2;  // less than half a piece
        const std::int64_t low = std::max(cuts.back(), nominal - reach);
        cuts.push_back(axis.nearestQuietCut(nominal, low, std::min(axis.length(), nominal + reach)));
    }
    cuts.push_back(axis.smart() ? axis.length() : pieces * piece);
    return axis.spans(cuts);
}

// Pieces of at most `size` lines; the last holds the rest. Smart cuts only
// move back towards the piece's start (less than half a piece), so that no
// piece grows past the size.
Spans sizedSpans(Axis& axis, std::int64_t size) {
    std::vector<std::int64_t> cuts{0};
    while (axis.length() - cuts.back() > size) {
        const std::int64_t nominal = cuts.back() + size;
        const std::int64_t low = std::max(cuts.back(), nominal - (size + 1) / 2);
        cuts.push_back(axis.nearestQuietCut(nominal, low, nominal + 1));
    }
    cuts.push_back(axis.length());
    return axis.spans(cuts);
}

}  // namespace

std::int64_t FixedPieceCount(const CutJob& job) {
    if (job.gridColumns > 0 && job.gridRows > 0) return std::int64_t(job.gridColumns) * job.gridRows;
    return job.pieceCount();
}

std::int64_t SmallestPiece(const CutJob& job, std::uint32_t width, std::uint32_t height) {
    auto smallest = [](std::int64_t length, std::int64_t pieces) {
        return pieces > 1 ? length / pieces : std::numeric_limits<std::int64_t>::max();
    };
    if (job.gridColumns > 0 && job.gridRows > 0)
        return std::min(smallest(width, job.gridColumns), smallest(height, job.gridRows));
    const std::int64_t length = job.direction == CutDirection::Horizontal ? height : width;
    if (job.pieceSize > 0) return length > job.pieceSize ? job.pieceSize : std::numeric_limits<std::int64_t>::max();
    return smallest(length, job.pieceCount());
}

bool IsQuietLine(const kit::PictureView& pixels, bool row, std::uint32_t index, int tolerance) {
    const std::uint32_t count = row ? pixels.width : pixels.height;
    kit::Rgba low{255, 255, 255, 255}, high{0, 0, 0, 0};
    for (std::uint32_t i = 0; i < count; ++i) {
        const kit::Rgba c = row ? pixels.pixel(i, index) : pixels.pixel(index, i);
        low = {std::min(low.r, c.r), std::min(low.g, c.g), std::min(low.b, c.b), 0};
        high = {std::max(high.r, c.r), std::max(high.g, c.g), std::max(high.b, c.b), 0};
        if (high.r - low.r > tolerance || high.g - low.g > tolerance || high.b - low.b > tolerance) return false;
    }
    return true;
}

std::vector<CropRect> PieceRects(const CutJob& job, std::uint32_t width, std::uint32_t height,
                                 const kit::PictureView* pixels) {
    const bool smart = job.smartCuts && pixels && pixels->width == width && pixels->height == height;
    auto axis = [&](bool rows, bool reversed) {
        std::function<bool(std::int64_t)> quiet;
        if (smart)
            quiet = [pixels, rows, tolerance = job.smartTolerance](std::int64_t line) {
                return IsQuietLine(*pixels, rows, std::uint32_t(line), tolerance);
            };
        return Axis(rows ? height : width, reversed, std::max(0, job.overlap), std::move(quiet));
    };
    Spans columns, rows;
    if (job.gridColumns > 0 && job.gridRows > 0) {
        // Rows stay top to bottom; reverse order reads each row right to left.
        Axis across = axis(false, job.reverseOrder), down = axis(true, false);
        columns = equalSpans(across, job.gridColumns);
        rows = equalSpans(down, job.gridRows);
    } else {
        const bool horizontal = job.direction == CutDirection::Horizontal;
        Axis along = axis(horizontal, job.reverseOrder);
        Spans cut = job.pieceSize > 0 ? sizedSpans(along, job.pieceSize) : equalSpans(along, job.pieceCount());
        (horizontal ? rows : columns) = std::move(cut);
        (horizontal ? columns : rows) = Spans{{0, horizontal ? std::int64_t(width) : std::int64_t(height)}};
    }
    std::vector<CropRect> rects;
    rects.reserve(rows.size() * columns.size());
    for (const auto& [top, bottom] : rows)
        for (const auto& [left, right] : columns) rects.push_back({left, top, right, bottom});
    return rects;
}

}  // namespace qelvar
