/*
 * Checks whether the pieces of a picture fit the largest side its output format can hold, and
 * builds a message naming the largest piece, the format's limit and a setting that would fit.
 * PictureOverFormatLimit lays the picture out as a plain cut would: the size after the shrink, the
 * job's hand lines scaled by PictureCutJob, then PieceRects. It passes those rectangles to
 * PiecesOverFormatLimit, which measures each piece clamped to the picture. When a side is too
 * long, fittingSetting turns which side it was into the setting named in the message.
 */
#include "engine/plan/FormatFit.h"

#include "engine/plan/HandLines.h"

#include "engine/kit/FormatLimits.h"
#include "engine/plan/ShrinkRule.h"
#include "engine/write/LosslessJpeg.h"

#include <algorithm>

namespace qelvar {

namespace {

// The format's name as the message gives it; any format not listed reads as "its format".
const char* formatName(kit::Format format) {
    switch (format) {
    case kit::Format::Webp: return "WebP";
    case kit::Format::Jpg: return "JPEG";
    case kit::Format::Gif: return "GIF";
    case kit::Format::Avif: return "AVIF";
    case kit::Format::Jxl: return "JPEG XL";
    default: return "its format";
    }
}

// Division rounded up, for a positive `b`: divideUp(40000, 16283) is 3.
std::int64_t divideUp(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// The setting that brings every piece within `limit` a side: more pieces
// along the cut, a shrink across it; in a grid, more rows or columns.
std::string fittingSetting(const CutJob& job, std::int64_t limit, std::uint32_t width, std::uint32_t height,
                           bool tooWide, bool tooTall) {
    // An overlap makes every piece but the first that much longer.
    const std::int64_t span = std::max<std::int64_t>(1, limit - job.overlap);
    // Each piece's length along the cut is the limit less the overlap, so that a piece grown by
    // the overlap still fits: a limit of 16383 with an overlap of 100 gives 16283.
    const std::string size = std::to_string(span);
    // A grid keeps its own count on an axis that fits, and on an axis that does not takes at least
    // enough steps of `span`: 40000 pixels across with a span of 16283 asks for 3 columns.
    if (job.gridColumns > 0 && job.gridRows > 0) {
        const std::int64_t columns =
            tooWide ? std::max<std::int64_t>(job.gridColumns, divideUp(width, span)) : job.gridColumns;
        const std::int64_t rows = tooTall ? std::max<std::int64_t>(job.gridRows, divideUp(height, span)) : job.gridRows;
        return "--grid " + std::to_string(columns) + "x" + std::to_string(rows);
    }
    // A vertical cut runs its pieces across the width, so a piece too wide needs a smaller piece
    // size and a piece too tall needs a shrink; a horizontal cut is the other way round.
    const bool vertical = job.direction == CutDirection::Vertical;
    std::string setting;
    if (vertical ? tooWide : tooTall) setting = (vertical ? "--piece-width " : "--piece-height ") + size;
    if (vertical ? tooTall : tooWide) {
        if (!setting.empty()) setting += " and ";
        // The shrink is named with the full limit, not `span`: the overlap lies only along the
        // cut.
        setting += (vertical ? "--shrink-height " : "--shrink-width ") + std::to_string(limit);
    }
    return setting;
}

}  // namespace

std::optional<std::string> PiecesOverFormatLimit(const CutJob& job, kit::Format format, std::uint32_t width,
                                                 std::uint32_t height, const std::vector<CropRect>& rects) {
    // A limit of 0 means no side limit is known for this format, so nothing is refused.
    const std::uint32_t limit = kit::maxPictureSide(format);
    if (limit == 0) return std::nullopt;
    // The piece named is the one with the longest side.
    std::int64_t pieceWidth = 0, pieceHeight = 0;
    bool tooWide = false, tooTall = false;
    // Every piece is checked, since flags for both sides may come from different pieces.
    for (const CropRect& rect : rects) {
        // As the cut clamps them to the picture.
        const std::int64_t w = std::min<std::int64_t>(rect.right, width) - std::max<std::int64_t>(rect.left, 0);
        const std::int64_t h = std::min<std::int64_t>(rect.bottom, height) - std::max<std::int64_t>(rect.top, 0);
        tooWide = tooWide || w > limit;
        tooTall = tooTall || h > limit;
        // The piece reported is the first one whose longest side is longer than any before it.
        if (std::max(w, h) > std::max(pieceWidth, pieceHeight)) pieceWidth = w, pieceHeight = h;
    }
    if (!tooWide && !tooTall) return std::nullopt;
    return "a piece of " + std::to_string(pieceWidth) + " × " + std::to_string(pieceHeight) +
           " pixels is larger than " + formatName(format) + " holds (" + std::to_string(limit) +
           " pixels a side): " + fittingSetting(job, limit, width, height, tooWide, tooTall) + " fits";
}

std::optional<std::string> PictureOverFormatLimit(const CutJob& job, kit::Format source, std::uint32_t width,
                                                  std::uint32_t height) {
    // The rectangles are laid out at the size as cut, with no per-picture lines, so the job's own
    // hand lines are scaled through the shrink.
    const PictureSize size = ShrunkSize(job, width, height);
    const std::vector<CropRect> rects = PieceRects(PictureCutJob(job, {}, {width, height}), size.width, size.height);
    const kit::Format format = formatInfo(PieceFormat(job.format, source)).kitCode;
    // A lossless JPEG cut first writes each piece as JPEG, so JPEG's limit is checked first and
    // its reason returned; only if that passes is the stored format checked.
    if (CutsLosslessly(job) && source == kit::Format::Jpg)
        if (auto why = PiecesOverFormatLimit(job, kit::Format::Jpg, size.width, size.height, rects)) return why;
    return PiecesOverFormatLimit(job, format, size.width, size.height, rects);
}

}  // namespace qelvar
