// The mouse and keys on a view of a picture, for its cut lines: a click adds
// a line, a drag moves one, a right click or Delete removes the line under the
// pointer or the one taken last; the pointer shows where a line can be taken.
#pragma once

#include <QObject>
#include <QPointF>

#include <functional>

class QWidget;

namespace qelvar::ui {

class CutLineEditor;

class CutLineMouse : public QObject {
    Q_OBJECT
public:
    // Picture pixels along the side the lines lie on, at a point of the view.
    using ToPicture = std::function<double(QPointF)>;
    // How many picture pixels one pixel of the view spans there.
    using PixelSpan = std::function<double()>;

    // `keys`: the widget that takes the focus for the view (the view itself
    // unless it lies inside another).
    CutLineMouse(QWidget& view, QWidget& keys, CutLineEditor& editor, ToPicture toPicture, PixelSpan span);

    // The line a pointer at this point takes, or -1.
    int lineUnder(QPointF point) const;

signals:
    // The left button was double-clicked (after the first click's line was taken back).
    void doubleClicked(QPointF point);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double reach() const;
    void showPointer(QPointF point);

    QWidget& m_view;
    QWidget& m_keys;
    CutLineEditor& m_editor;
    ToPicture m_toPicture;
    PixelSpan m_span;
};

}  // namespace qelvar::ui
