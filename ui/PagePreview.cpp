#include "ui/PagePreview.h"

#include "engine/plan/PageFrames.h"
#include "engine/plan/PieceLayout.h"
#include "engine/plan/ShrinkRule.h"

namespace qelvar::ui {

QList<QRect> PagePieces(const CutJob& job, QSize size, const std::optional<kit::Box>& content) {
    const auto width = std::uint32_t(size.width()), height = std::uint32_t(size.height());
    kit::Box frame{0, 0, width, height};
    if (job.trim && content) frame = TrimmedFrame(*content, job.trimMargin, width, height);
    // A spread kept whole lies under its halves: its halves' lines are drawn.
    CutJob halves = job;
    halves.keepSpreads = false;
    QList<QRect> pieces;
    for (const kit::Box& page : PagesOf(halves, frame)) {
        const std::int64_t pageWidth = page.right - page.left, pageHeight = page.bottom - page.top;
        const PictureSize shrunk = ShrunkSize(job, std::uint32_t(pageWidth), std::uint32_t(pageHeight));
        // Each page is cut at its shrunk size: its cuts are drawn back at the picture's.
        const auto x = [&](std::int64_t at) { return int(page.left + at * pageWidth / shrunk.width); };
        const auto y = [&](std::int64_t at) { return int(page.top + at * pageHeight / shrunk.height); };
        for (const CropRect& r : PieceRects(job, shrunk.width, shrunk.height))
            if (r.right > r.left && r.bottom > r.top)
                pieces.append(QRect(QPoint(x(r.left), y(r.top)), QPoint(x(r.right) - 1, y(r.bottom) - 1)));
    }
    return pieces;
}

}  // namespace qelvar::ui
