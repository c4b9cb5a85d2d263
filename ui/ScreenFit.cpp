#include "ui/ScreenFit.h"

#include <QDialog>
#include <QEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace qelvar::ui {

ScreenFit::ScreenFit(QDialog& dialog)
    : QObject(&dialog), m_dialog(dialog), m_scroll(new QScrollArea), m_page(new QWidget), m_pageSize(dialog.size()) {
    // In their order, so the stacking (group boxes under their controls)
    // and the Tab order stay as they were made.
    QWidget* focus = dialog.focusWidget();  // moving a control takes its focus
    const QList<QWidget*> controls = dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* control : controls) {
        if (control->isWindow()) continue;
        const bool hidden = control->isHidden();
        const QRect geometry = control->geometry();
        control->setParent(m_page);
        control->setGeometry(geometry);
        if (!hidden) control->show();
    }
    m_page->setObjectName(QStringLiteral("page"));
    m_page->setFixedSize(m_pageSize);
    m_scroll->setObjectName(QStringLiteral("pageScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The controls keep the Tab order to themselves.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidget(m_page);
    // The dialog's own background shows through, skinned or not.
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_page->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    dialog.installEventFilter(this);
    if (focus) focus->setFocus();
    fit();
}

void ScreenFit::fit() {
    QScreen* screen = m_dialog.screen();
    if (!screen) return;
    followScreen(screen);
    // Before the window manager has framed the window, its frame is guessed
    // from a title bar of the style's height.
    QSize frame = m_dialog.frameGeometry().size() - m_dialog.size();
    if (!m_dialog.isVisible() || frame.isEmpty()) {
        const int border = m_dialog.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
        frame = QSize(2 * border, m_dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * border);
    }
    const QSize room = screen->availableGeometry().size() - frame;
    QSize size = m_pageSize;
    const int bar = m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // A scroll bar for one side takes room from the other.
    const bool tooWide = size.width() > room.width(), tooHigh = size.height() > room.height();
    if (tooHigh) size.rwidth() += bar;
    if (tooWide) size.rheight() += bar;
    size = size.boundedTo(room).expandedTo(QSize(1, 1));
    m_dialog.setFixedSize(size);
    if (m_dialog.isVisible()) keepOnScreen();
}

void ScreenFit::keepOnScreen() {
    const QRect area = m_dialog.screen()->availableGeometry();
    QRect frame = m_dialog.frameGeometry();
    frame.moveRight(std::min(frame.right(), area.right()));
    frame.moveBottom(std::min(frame.bottom(), area.bottom()));
    frame.moveLeft(std::max(frame.left(), area.left()));
    frame.moveTop(std::max(frame.top(), area.top()));
    if (frame.topLeft() != m_dialog.frameGeometry().topLeft()) m_dialog.move(frame.topLeft());
}

void ScreenFit::followScreen(QScreen* screen) {
    if (screen == m_screen) return;
    if (m_screen) disconnect(m_screen, nullptr, this, nullptr);
    m_screen = screen;
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenFit::fit);
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_dialog && event->type() == QEvent::Show) fit();
    if (watched == &m_dialog && event->type() == QEvent::ScreenChangeInternal) fit();
    return QObject::eventFilter(watched, event);
}

}  // namespace qelvar::ui
