// A picture shown at any scale, scrolled and zoomed with the wheel (with
// Ctrl: zoom about the pointer), a drag with the middle button, and keys
// (arrows and pages scroll; +, - zoom; 1 full size about the pointer, 0 the
// whole picture). The pixels come as they are needed: a small copy of the
// whole picture, and around the place shown the picture's own rows, read at
// full size for the part in view, never the whole of a picture too large to
// hold. Cut lines are drawn over it as on the preview.
#pragma once

#include "ui/CutLinePainting.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <optional>

namespace qelvar::ui {

class ZoomedPicture : public QAbstractScrollArea {
    Q_OBJECT
public:
    // The file of a picture of `size` pixels (upright).
    ZoomedPicture(const QString& path, QSize size, QWidget* parent = nullptr);
    ~ZoomedPicture() override;

    // View pixels per picture pixel.
    double scale() const { return m_scale; }
    void setScale(double scale, QPointF about);
    // The picture's pixel at a point of the viewport, and back.
    QPointF toPicture(QPointF point) const;
    QPointF toView(QPointF pixel) const;
    // Shows the picture's pixel at the middle of the view.
    void centreOn(QPointF pixel);
    // Fits the whole picture in the view.
    void fitWhole();

    // What is drawn over the picture: its pieces (as the preview has them),
    // the line taken and whether the pieces' sizes show.
    void setCuts(const CutPieces& cuts, std::optional<double> takenLine, bool columns, bool sizes);

    // The part of the picture held, in pixels of the picture shrunk to
    // heldLevel() (its own size: full size); empty: none yet.
    QRect heldPart() const { return m_partBox; }
    QSize heldLevel() const { return m_partLevel; }
    bool isLoading() const { return m_answered != m_asked; }

signals:
    // Every part asked for so far has come (or could not be read).
    void partsLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void updateScrollBars();
    void askForPart();
    QRectF inView() const;  // the picture's pixels in view
    QPointF pointerOr(QPointF fallback) const;

    QString m_path;
    QSize m_size;
    double m_scale = 1;
    QSize m_viewportSize;
    QPointF m_margin;  // around a picture smaller than the view
    QImage m_overview;
    bool m_overviewDone = false;
    QImage m_part;
    QRect m_partBox;
    QSize m_partLevel;
    QSize m_askedLevel;
    CutPieces m_cuts;
    std::optional<double> m_takenLine;
    bool m_columns = false;
    bool m_sizes = false;
    std::optional<QPoint> m_panFrom;
    QThreadPool m_reader;
    std::uint64_t m_asked = 0, m_answered = 0;
    QRect m_askedBox;
};

}  // namespace qelvar::ui
