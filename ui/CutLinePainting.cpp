/*
 * Draws the cut layout over a picture view, with picture rectangles mapped through onView into
 * view coordinates. Each function saves and restores the painter, so the caller's pen and brush
 * survive.
 */
#include "ui/CutLinePainting.h"

#include <QPainter>
#include <QRegion>

namespace qelvar::ui {

void PaintCutPieces(QPainter& painter, const QRect& area, const CutPieces& cuts, const OnView& onView) {
    if (cuts.empty()) return;
    painter.save();
    QRegion dropped(area);
    // What is left of the area once every piece is cut out belongs to no piece, and that part is
    // hatched.
    for (const QRect& piece : cuts.pieces) dropped -= onView(piece);
    const QColor ink(kCutInk);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(ink, Qt::BDiagPattern));
    for (const QRect& r : dropped) painter.drawRect(r);
    // See-through, so the picture under a shared strip still shows.
    painter.setBrush(QColor(255, 0, 64, 72));
    for (const QRect& r : cuts.shared) painter.drawRect(onView(r));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ink, 1));
    // Shrunk by one because a one-pixel outline of a rect reaches one pixel past its width and
    // height.
    for (const QRect& piece : cuts.pieces) painter.drawRect(onView(piece).adjusted(0, 0, -1, -1));
    painter.restore();
}

void PaintPieceSizes(QPainter& painter, const CutPieces& cuts, const OnView& onView) {
    painter.save();
    const QFontMetrics metrics = painter.fontMetrics();
    for (const QRect& piece : cuts.pieces) {
        // The label gives the piece's size in picture pixels, read before onView.
        const QString text = QStringLiteral("%1×%2").arg(piece.width()).arg(piece.height());
        const QRect onScreen = onView(piece);
        QRect box = metrics.boundingRect(text).adjusted(-2, -1, 2, 1);
        // A label that does not fit inside its piece as shown on screen is left out.
        if (box.width() > onScreen.width() || box.height() > onScreen.height()) continue;
        box.moveCenter(onScreen.center());
        painter.fillRect(box, QColor(255, 255, 255, 208));
        painter.setPen(QColor(kCutInk));
        painter.drawText(box, Qt::AlignCenter, text);
    }
    painter.restore();
}

void PaintTakenLine(QPainter& painter, const QRect& area, int at, bool columns) {
    painter.save();
    painter.setPen(QPen(QColor(0, 160, 255), 3));
    if (columns)
        painter.drawLine(at, area.top(), at, area.bottom());
    else
        painter.drawLine(area.left(), at, area.right(), at);
    painter.restore();
}

}  // namespace qelvar::ui
