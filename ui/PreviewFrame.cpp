#include "ui/PreviewFrame.h"

#include "engine/source/PreviewSource.h"
#include "ui/EnginePath.h"
#include "ui/PictureImage.h"

#include <QPainter>

#include <algorithm>

namespace qelvar::ui {

QImage decodePreview(const QString& path, QSize size) {
    if (size.isEmpty()) return {};
    auto shown = LoadShownPicture(toEnginePath(path), std::uint32_t(size.width()), std::uint32_t(size.height()));
    if (!shown) return {};
    const QImage image = toQImage(shown->picture);
    if (image.isNull()) return {};
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

PreviewFrame::PreviewFrame(QWidget* parent, PreviewDecoder decode)
    : QFrame(parent), m_decode(decode ? std::move(decode) : PreviewDecoder(decodePreview)) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    QPalette black = palette();
    black.setColor(QPalette::WindowText, Qt::black);
    setPalette(black);
    m_decoder.setMaxThreadCount(1);
}

PreviewFrame::~PreviewFrame() {
    // Results are posted to this object, so no decode may outlive it.
    m_decoder.clear();
    m_decoder.waitForDone();
}

void PreviewFrame::setPicture(const QImage& image) {
    m_image = image;
    update();
}

void PreviewFrame::showPictureFile(const QString& path) {
    const std::uint64_t request = ++m_lastRequest;
    // Requests not yet started are superseded by this one.
    m_decoder.clear();
    // Decoded for the screen's pixels, not the layout's, so that it is sharp
    // at any scale; drawn over the frame's rectangle all the same.
    const QSize size = (QSizeF(this->size()) * devicePixelRatioF()).toSize();
    m_decoder.start([this, request, path, size] {
        // Nothing may leave the decoding thread: a picture that fails in any
        // way is one that cannot be shown.
        QImage image;
        try {
            image = m_decode(path, size);
        } catch (...) {
        }
        QMetaObject::invokeMethod(
            this, [this, request, path, image] { takeResult(request, path, image); }, Qt::QueuedConnection);
    });
}

void PreviewFrame::takeResult(std::uint64_t request, const QString& path, const QImage& image) {
    if (request != m_lastRequest) return;
    m_answeredRequest = request;
    if (!image.isNull()) {
        setPicture(image);
        emit pictureShown(path);
    }
    emit loadingFinished();
}

void PreviewFrame::paintEvent(QPaintEvent* event) {
    if (m_image.isNull()) {
        QFrame::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawImage(rect(), m_image);
    if (!m_cuts.empty()) {
        // The picture is stretched over the frame, and so are its pieces.
        const double sx = double(width()) / m_cuts.of.width(), sy = double(height()) / m_cuts.of.height();
        const auto onFrame = [&](const QRect& r) {
            return QRect(QPoint(qRound(r.left() * sx), qRound(r.top() * sy)),
                         QPoint(qRound((r.right() + 1) * sx) - 1, qRound((r.bottom() + 1) * sy) - 1));
        };
        PaintCutPieces(painter, rect(), m_cuts, onFrame);
        if (m_showSizes) PaintPieceSizes(painter, m_cuts, onFrame);
    }
    if (m_takenLine)
        PaintTakenLine(painter, rect(), qRound(*m_takenLine * (m_takenColumn ? width() : height())), m_takenColumn);
}

void PreviewFrame::setCutLines(QSize pictureSize, const QList<QRect>& pieces, const QList<QRect>& shared) {
    if (pictureSize == m_cuts.of && pieces == m_cuts.pieces && shared == m_cuts.shared) return;
    m_cuts = {pictureSize, pieces, shared};
    update();
    emit cutLinesChanged();
}

void PreviewFrame::setTakenLine(std::optional<double> fraction, bool columns) {
    if (fraction == m_takenLine && columns == m_takenColumn) return;
    m_takenLine = fraction;
    m_takenColumn = columns;
    update();
}

void PreviewFrame::setShowPieceSizes(bool show) {
    if (show == m_showSizes) return;
    m_showSizes = show;
    update();
}

}  // namespace qelvar::ui
