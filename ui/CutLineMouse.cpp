/*
 * Turns mouse and key events on a picture view into CutLineEditor calls, through an event filter
 * on the view and on the focus widget when that is a separate widget. Points go through
 * m_toPicture into picture pixels. The take distance is four view pixels scaled by m_span. After
 * each handled mouse press or release, the pointer shape is set again from the editor's state.
 */
#include "ui/CutLineMouse.h"

#include "ui/CutLineEditor.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace qelvar::ui {

namespace {

// How near, in the view's pixels, the pointer must come to take a line.
constexpr double kReachPixels = 4;

}  // namespace

CutLineMouse::CutLineMouse(QWidget& view, QWidget& keys, CutLineEditor& editor, ToPicture toPicture, PixelSpan span)
    : QObject(&view), m_view(view), m_keys(keys), m_editor(editor), m_toPicture(std::move(toPicture)),
      m_span(std::move(span)) {
    // Tracking delivers moves with no button down, so the pointer shape changes while merely
    // hovering over a line.
    m_view.setMouseTracking(true);
    // Clicked, it takes the focus for Delete; Tab passes it by as before.
    if (m_keys.focusPolicy() == Qt::NoFocus) m_keys.setFocusPolicy(Qt::ClickFocus);
    m_view.installEventFilter(this);
    if (&m_keys != &m_view) m_keys.installEventFilter(this);
}

// If one view pixel spans 2.5 picture pixels, a line is taken from up to 10 picture pixels away.
double CutLineMouse::reach() const { return kReachPixels * m_span(); }

int CutLineMouse::lineUnder(QPointF point) const {
    return m_editor.editable() ? m_editor.lineAt(m_toPicture(point), reach()) : -1;
}

void CutLineMouse::showPointer(QPointF point) {
    if (!m_editor.editable()) {
        m_view.unsetCursor();
        return;
    }
    // Across rows a line is taken up and down, across columns sideways.
    const bool columns = m_editor.columns();
    if (m_editor.dragging() || lineUnder(point) >= 0)
        m_view.setCursor(columns ? Qt::SplitHCursor : Qt::SplitVCursor);
    else
        m_view.setCursor(Qt::CrossCursor);
}

bool CutLineMouse::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_keys && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Delete and Backspace are eaten even when no line is taken; any other key passes on.
        if (key->key() != Qt::Key_Delete && key->key() != Qt::Key_Backspace) return false;
        m_editor.removeSelected();
        return true;
    }
    if (watched != &m_view) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Left and right presses are kept from the view; any other button goes on to it.
        if (mouse->button() == Qt::LeftButton)
            m_editor.press(m_toPicture(mouse->position()), reach());
        else if (mouse->button() == Qt::RightButton)
            m_editor.removeAt(m_toPicture(mouse->position()), reach());
        else
            return false;
        showPointer(mouse->position());
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_editor.dragging() && (mouse->buttons() & Qt::LeftButton))
            m_editor.dragTo(m_toPicture(mouse->position()), reach());
        showPointer(mouse->position());
        // Moves are never eaten, so the view still receives them.
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        m_editor.release();
        showPointer(mouse->position());
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        // The second press of a double click arrives as this event rather than as a press, so no
        // second line is added. undoLastAdd removes the first press's line only when that press
        // added one.
        m_editor.undoLastAdd();
        emit doubleClicked(mouse->position());
        return true;
    }
    default: return QObject::eventFilter(watched, event);
    }
}

}  // namespace qelvar::ui
