// The preview: a black-framed area that shows one picture stretched over the
// whole frame (aspect not kept, outline covered). The picture is kept and
// painted at every repaint, so a shown preview survives windows moving over it.
//
// Pictures are decoded on a thread of our own; only the latest request counts:
// a request replaces any that has not started, and a result that arrives after
// a newer request is dropped. A picture that cannot be decoded, for whatever
// reason, leaves the frame as it was.
#pragma once

#include "ui/CutLinePainting.h"

#include <QFrame>
#include <QImage>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <optional>

namespace qelvar::ui {

// The file brought to the frame's size, or a null image when it cannot be decoded.
using PreviewDecoder = std::function<QImage(const QString& path, QSize size)>;

class PreviewFrame : public QFrame {
    Q_OBJECT
public:
    // `decode` runs on the decoding thread; the kit's decoder unless a test gives another.
    explicit PreviewFrame(QWidget* parent = nullptr, PreviewDecoder decode = {});
    ~PreviewFrame() override;

    // Shows the picture at once (the default picture, which is small).
    void setPicture(const QImage& image);
    // Decodes the file in the background, then shows it.
    void showPictureFile(const QString& path);

    const QImage& picture() const { return m_image; }

    // The pieces a run would cut, in the picture's pixels (of a picture of
    // `pictureSize`), drawn over the picture; what no piece covers is drawn
    // hatched, and the strips that overlapping pieces share are shaded. No
    // pieces: no lines.
    void setCutLines(QSize pictureSize, const QList<QRect>& pieces, const QList<QRect>& shared = {});
    const QList<QRect>& cutLines() const { return m_cuts.pieces; }
    const QList<QRect>& sharedStrips() const { return m_cuts.shared; }
    const CutPieces& cutPieces() const { return m_cuts; }
    // The line a person took, at `fraction` of the way across the rows (or
    // columns), stands out; none: no line stands out.
    void setTakenLine(std::optional<double> fraction, bool columns);
    // Each piece's size written on it, while a line is dragged.
    void setShowPieceSizes(bool show);
    bool isLoading() const { return m_answeredRequest != m_lastRequest; }

signals:
    // A requested file was decoded and is shown now (not emitted for a
    // dropped or failed request).
    void pictureShown(const QString& path);
    // Every request made so far has been answered.
    void loadingFinished();
    // Other cut lines are drawn.
    void cutLinesChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void takeResult(std::uint64_t request, const QString& path, const QImage& image);

    PreviewDecoder m_decode;
    QImage m_image;
    CutPieces m_cuts;
    std::optional<double> m_takenLine;
    bool m_takenColumn = false;
    bool m_showSizes = false;
    QThreadPool m_decoder;
    std::uint64_t m_lastRequest = 0;
    std::uint64_t m_answeredRequest = 0;
};

// The file decoded by the kit and brought to `size` (box-averaged down by the
// kit first, so a huge picture is never held as a full-size image); null when
// it cannot be decoded.
QImage decodePreview(const QString& path, QSize size);

}  // namespace qelvar::ui
