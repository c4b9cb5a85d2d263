// Cut lines drawn over a picture, the same in the preview's frame and in the
// larger view: the pieces outlined, what no piece covers hatched, the strips
// that overlapping pieces share shaded; while a line is dragged, each piece's
// size, and the line taken last stands out.
#pragma once

#include <QColor>
#include <QList>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

class QPainter;

namespace qelvar::ui {

// The pieces of a picture of `of` pixels (as the run cuts it, after any
// shrink), and the strips overlapping pieces share.
struct CutPieces {
    QSize of;
    QList<QRect> pieces;
    QList<QRect> shared;
    bool empty() const { return pieces.isEmpty() || of.isEmpty(); }
};

// A rectangle of the picture's pixels in the view's.
using OnView = std::function<QRect(const QRect&)>;

inline constexpr QRgb kCutInk = qRgb(255, 0, 64);

// `area`: the part of the view the picture covers.
void PaintCutPieces(QPainter& painter, const QRect& area, const CutPieces& cuts, const OnView& onView);
// Each piece's width × height, in its middle, where it fits.
void PaintPieceSizes(QPainter& painter, const CutPieces& cuts, const OnView& onView);
// The line taken last, at `at` view pixels across the rows (or columns) of `area`.
void PaintTakenLine(QPainter& painter, const QRect& area, int at, bool columns);

}  // namespace qelvar::ui
