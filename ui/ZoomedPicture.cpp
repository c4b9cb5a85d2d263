/*
 * Shows a large picture as two layers: a small overview of the whole, read once at construction,
 * and a part around the view, read at the power-of-two level the scale needs. Reads run on a
 * one-thread pool and post their image back to the widget's thread. Each read carries a number
 * taken from m_asked, so only the newest part is kept; isLoading compares m_asked with m_answered,
 * and partsLoaded fires when they meet. Every zoom, scroll or resize ends in askForPart, which
 * reads nothing when the overview or the held part already covers the view.
 */
#include "ui/ZoomedPicture.h"

#include "engine/source/PreviewSource.h"
#include "ui/EnginePath.h"
#include "ui/PictureImage.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace qelvar::ui {

namespace {

// The small copy of the whole picture, and each part read around the place
// shown, are kept within these.
constexpr double kOverviewBytes = 8 << 20;
// Divided by 3 below, as by kOverviewBytes, so each read holds at most about a third of this many
// pixels.
constexpr double kPartBytes = 32 << 20;
constexpr double kMaxScale = 16;

// QRect's right and bottom are inclusive while the box is given end-exclusive, hence the +1; a
// read that yields nothing comes back as a null image.
QImage loadPart(const QString& path, QSize whole, QRect box) {
    const auto part = LoadPicturePart(toEnginePath(path),
                                      kit::ShrinkSize{std::uint32_t(whole.width()), std::uint32_t(whole.height())},
                                      kit::Box{std::uint32_t(box.left()), std::uint32_t(box.top()),
                                               std::uint32_t(box.right() + 1), std::uint32_t(box.bottom() + 1)});
    return part ? toQImage(*part) : QImage();
}

}  // namespace

ZoomedPicture::ZoomedPicture(const QString& path, QSize size, QWidget* parent)
    : QAbstractScrollArea(parent), m_path(path), m_size(size) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    // A single thread runs reads one at a time, so clear() in askForPart can drop the ones still
    // queued.
    m_reader.setMaxThreadCount(1);
    // The whole picture, small: what shows until a part comes, and when zoomed out.
    const double area = double(std::max(size.width(), 1)) * std::max(size.height(), 1);
    // Example: 4000x3000 has area 12e6; sqrt(2796202.7 / 12e6) is about 0.483, giving a 1930x1448
    // overview. A picture already under the budget keeps its own size (fit 1).
    const double fit = std::min(1.0, std::sqrt(kOverviewBytes / 3 / area));
    const QSize whole(std::max(1, int(size.width() * fit)), std::max(1, int(size.height() * fit)));
    // askForPart does nothing until m_overviewDone, so no other request can be numbered while this
    // one is out.
    const std::uint64_t request = ++m_asked;
    m_reader.start([this, request, whole] {
        QImage image;
        try {
            // Any failure is swallowed so a null image is still posted and the loading state can
            // end.
            image = loadPart(m_path, whole, QRect(QPoint(0, 0), whole));
        } catch (...) {
        }
        // The destructor waits for reads, so the queued call never outlives this object.
        QMetaObject::invokeMethod(
            this,
            [this, request, image] {
                m_overview = image;
                m_overviewDone = true;
                if (request == m_asked) m_answered = request;
                viewport()->update();
                // askForPart returned early until now, so the first part is asked for here.
                askForPart();
                // Emitted here only when askForPart asked for nothing; otherwise the part's answer
                // emits it.
                if (!isLoading()) emit partsLoaded();
            },
            Qt::QueuedConnection);
    });
}

ZoomedPicture::~ZoomedPicture() {
    // Results are posted to this object, so no read may outlive it.
    m_reader.clear();
    m_reader.waitForDone();
}

QPointF ZoomedPicture::toPicture(QPointF point) const {
    // Example: scale 2, no margin, scroll (100, 50): view point (10, 10) is picture pixel (55,
    // 30).
    return (point - m_margin + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value())) / m_scale;
}

QPointF ZoomedPicture::toView(QPointF pixel) const {
    return pixel * m_scale + m_margin - QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// Clipped to the picture, so a centred picture's margins fall outside it; empty when nothing
// shows.
QRectF ZoomedPicture::inView() const {
    return QRectF(toPicture(QPointF(0, 0)), toPicture(QPointF(viewport()->width(), viewport()->height())))
        .intersected(QRectF(QPointF(0, 0), QSizeF(m_size)));
}

void ZoomedPicture::updateScrollBars() {
    // Scroll ranges are the content's overhang past the viewport, 0 when it fits.
    const QSize content(int(std::ceil(m_size.width() * m_scale)), int(std::ceil(m_size.height() * m_scale)));
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - viewport()->width()));
    verticalScrollBar()->setRange(0, std::max(0, content.height() - viewport()->height()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
    horizontalScrollBar()->setSingleStep(std::max(1, viewport()->width() / 20));
    verticalScrollBar()->setSingleStep(std::max(1, viewport()->height() / 20));
    // A picture narrower (or lower) than the view sits in its middle.
    m_margin = QPointF(std::max(0, viewport()->width() - content.width()) / 2,
                       std::max(0, viewport()->height() - content.height()) / 2);
}

void ZoomedPicture::setScale(double scale, QPointF about) {
    const QPointF pixel = toPicture(about);
    // No smaller than the whole picture in view, nor than full size.
    const double whole = std::min(double(viewport()->width()) / std::max(m_size.width(), 1),
                                  double(viewport()->height()) / std::max(m_size.height(), 1));
    // The lower bound is the fit-whole scale but never above 1, so clamp's bounds stay ordered.
    // Example: an 800x600 view fits 4000x3000 at 0.2; a 400x300 picture would fit at 2, yet its
    // floor is 1.
    m_scale = std::clamp(scale, std::min(whole, 1.0), kMaxScale);
    updateScrollBars();
    // Chosen so the pixel that was under `about` is there again; setValue clamps to the range, so
    // near the edges it can drift.
    const QPointF scroll = pixel * m_scale + m_margin - about;
    horizontalScrollBar()->setValue(qRound(scroll.x()));
    verticalScrollBar()->setValue(qRound(scroll.y()));
    viewport()->update();
    askForPart();
}

void ZoomedPicture::centreOn(QPointF pixel) {
    // Same scroll as in setScale, with the view's middle as the fixed point.
    const QPointF scroll = pixel * m_scale + m_margin - QPointF(viewport()->width(), viewport()->height()) / 2;
    horizontalScrollBar()->setValue(qRound(scroll.x()));
    verticalScrollBar()->setValue(qRound(scroll.y()));
    viewport()->update();
    askForPart();
}

void ZoomedPicture::fitWhole() { setScale(0, QPointF(0, 0)); }

void ZoomedPicture::setCuts(const CutPieces& cuts, std::optional<double> takenLine, bool columns, bool sizes) {
    m_cuts = cuts;
    m_takenLine = takenLine;
    m_columns = columns;
    m_sizes = sizes;
    viewport()->update();
}

// The part in view at the resolution the scale needs (halvings of full
// size), with room around it to scroll into, unless the part held has it.
void ZoomedPicture::askForPart() {
    if (!m_overviewDone) return;
    // Smallest power of two not below the scale, capped at full size. Example: scale 0.3 gives
    // log2 -1.74, ceiling -1, level 0.5; any scale of 1 or more gives 1.
    const double level = std::min(1.0, std::exp2(std::ceil(std::log2(std::max(m_scale, 1e-9)))));
    const QSize whole(std::max(1, int(std::lround(m_size.width() * level))),
                      std::max(1, int(std::lround(m_size.height() * level))));
    // An overview at least as large as the level already has every pixel needed.
    if (!m_overview.isNull() && m_overview.width() >= whole.width() && m_overview.height() >= whole.height()) return;
    const QRectF shown = inView();
    if (shown.isEmpty()) return;
    const auto atLevel = [&](const QRectF& r) {
        return QRectF(r.left() * whole.width() / m_size.width(), r.top() * whole.height() / m_size.height(),
                      r.width() * whole.width() / m_size.width(), r.height() * whole.height() / m_size.height());
    };
    // The view's box in the level's pixels, rounded outward and clipped to the level's size.
    const QRect wanted = atLevel(shown).toAlignedRect() & QRect(QPoint(0, 0), whole);
    // Neither a held part that covers the view nor a pending read that will cover it needs a new
    // read.
    if (m_partLevel == whole && m_partBox.contains(wanted)) return;
    if (m_askedLevel == whole && m_askedBox.contains(wanted) && isLoading()) return;
    // Half the view again on every side, as far as the part may reach.
    const double room = std::sqrt(kPartBytes / 3 / std::max(1.0, double(wanted.width()) * wanted.height()));
    const double grow = std::clamp((room - 1) / 2, 0.0, 0.5);
    const QRect box = wanted.adjusted(-int(wanted.width() * grow), -int(wanted.height() * grow),
                                      int(wanted.width() * grow), int(wanted.height() * grow)) &
                      QRect(QPoint(0, 0), whole);
    const std::uint64_t request = ++m_asked;
    m_askedBox = box;
    m_askedLevel = whole;
    // A read already running still finishes; its answer is dropped by the request check.
    m_reader.clear();  // parts not yet begun are not wanted any more
    m_reader.start([this, request, whole, box] {
        QImage image;
        try {
            image = loadPart(m_path, whole, box);
        } catch (...) {
        }
        QMetaObject::invokeMethod(
            this,
            [this, request, whole, box, image] {
                // Only the newest request counts; a null image still marks it answered, and the
                // part held before stays.
                if (request != m_asked) return;
                m_answered = request;
                if (!image.isNull()) {
                    m_part = image;
                    m_partBox = box;
                    m_partLevel = whole;
                    viewport()->update();
                }
                emit partsLoaded();
            },
            Qt::QueuedConnection);
    });
}

void ZoomedPicture::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().dark());
    const QRectF shown = inView();
    if (shown.isEmpty()) return;
    // Smoothing only when shrinking; zoomed in, pixels stay sharp.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_scale < 1);
    const auto draw = [&](const QImage& image, QSizeF level, QRectF box) {
        // `box`, in pixels of the picture shrunk to `level`, is what `image` holds.
        const QSizeF factor(m_size.width() / level.width(), m_size.height() / level.height());
        const QRectF area(box.left() * factor.width(), box.top() * factor.height(), box.width() * factor.width(),
                          box.height() * factor.height());
        const QRectF part = area & shown;
        if (image.isNull() || part.isEmpty()) return;
        const QRectF source((part.left() - area.left()) / factor.width(), (part.top() - area.top()) / factor.height(),
                            part.width() / factor.width(), part.height() / factor.height());
        // source is the same piece of `part` in the image's own pixels.
        painter.drawImage(QRectF(toView(part.topLeft()), toView(part.bottomRight())), image, source);
    };
    // The part is drawn over the overview, so it replaces it only where it has pixels.
    draw(m_overview, m_overview.size(), QRectF(QPointF(0, 0), m_overview.size()));
    draw(m_part, m_partLevel, m_partBox);

    // The picture's visible area in viewport pixels, the bounds for the overlays.
    const QRect area = QRectF(toView(shown.topLeft()), toView(shown.bottomRight())).toAlignedRect();
    if (!m_cuts.empty()) {
        // The pieces are in the pixels of the picture as cut (after any shrink).
        const double sx = double(m_size.width()) / m_cuts.of.width(), sy = double(m_size.height()) / m_cuts.of.height();
        const auto onView = [&](const QRect& r) {
            const QPointF a = toView(QPointF(r.left() * sx, r.top() * sy));
            const QPointF b = toView(QPointF((r.right() + 1) * sx, (r.bottom() + 1) * sy));
            // Kept near the view, so that far pieces stay within reach of the painter's numbers.
            const QRectF near = QRectF(a, b) & QRectF(area).adjusted(-4, -4, 4, 4);
            // QRect's corners are inclusive, hence the -1 on the far corner.
            return near.isEmpty() ? QRect()
                                  : QRect(QPoint(qRound(near.left()), qRound(near.top())),
                                          QPoint(qRound(near.right()) - 1, qRound(near.bottom()) - 1));
        };
        PaintCutPieces(painter, area, m_cuts, onView);
        if (m_sizes) PaintPieceSizes(painter, m_cuts, onView);
    }
    if (m_takenLine) {
        // The line is a fraction of the width (columns) or the height; only the matching
        // coordinate of `at` is used.
        const double along = *m_takenLine * (m_columns ? m_size.width() : m_size.height());
        const QPointF at = toView(QPointF(along, along));
        PaintTakenLine(painter, area, qRound(m_columns ? at.x() : at.y()), m_columns);
    }
}

void ZoomedPicture::resizeEvent(QResizeEvent* event) {
    // The pixel in the middle stays there.
    const QPointF middle = toPicture(QPointF(m_viewportSize.width(), m_viewportSize.height()) / 2);
    QAbstractScrollArea::resizeEvent(event);
    m_viewportSize = viewport()->size();
    // Re-clamps the scale to the new view and refreshes the scroll ranges and margin before
    // centring.
    setScale(m_scale, QPointF(0, 0));
    centreOn(middle);
}

// Repaints instead of letting the base move the viewport's pixels, and a new place may need a new
// part.
void ZoomedPicture::scrollContentsBy(int, int) {
    viewport()->update();
    askForPart();
}

QPointF ZoomedPicture::pointerOr(QPointF fallback) const {
    // Zooms from keys happen about the pointer only when it is over the viewport.
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    return viewport()->rect().contains(pointer) ? QPointF(pointer) : fallback;
}

void ZoomedPicture::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) return QAbstractScrollArea::wheelEvent(event);
    // A notch doubles or halves the scale, about the pixel under the pointer.
    const double notches = event->angleDelta().y() / 120.0;
    setScale(m_scale * std::exp2(notches), event->position());
    event->accept();
}

void ZoomedPicture::keyPressEvent(QKeyEvent* event) {
    const QPointF middle(viewport()->width() / 2.0, viewport()->height() / 2.0);
    switch (event->key()) {
    case Qt::Key_Plus:
    // Key_Equal is the unshifted key that + shares.
    case Qt::Key_Equal: setScale(m_scale * 2, pointerOr(middle)); break;
    case Qt::Key_Minus: setScale(m_scale / 2, pointerOr(middle)); break;
    case Qt::Key_1: setScale(1, pointerOr(middle)); break;
    case Qt::Key_0: fitWhole(); break;
    case Qt::Key_Home: verticalScrollBar()->setValue(0); break;
    case Qt::Key_End: verticalScrollBar()->setValue(verticalScrollBar()->maximum()); break;
    // Arrows, pages and the rest go to the base and are left unaccepted here.
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

bool ZoomedPicture::viewportEvent(QEvent* event) {
    // The middle button drags the picture; the others are the cut lines'.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Other buttons pass on to the base.
        if (mouse->button() != Qt::MiddleButton) break;
        m_panFrom = mouse->position().toPoint();
        viewport()->setCursor(Qt::ClosedHandCursor);
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Pans only while a drag begun here is still held.
        if (!m_panFrom || !(mouse->buttons() & Qt::MiddleButton)) break;
        const QPoint moved = mouse->position().toPoint() - *m_panFrom;
        m_panFrom = mouse->position().toPoint();
        // Subtracting makes the picture follow the pointer: a drag to the right scrolls left.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - moved.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - moved.y());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::MiddleButton || !m_panFrom) break;
        m_panFrom.reset();
        viewport()->unsetCursor();
        return true;
    }
    default: break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace qelvar::ui
