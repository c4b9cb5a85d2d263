#include "ui/CHyperLink.h"

#include "ui/MessageBoxes.h"

#include <QDir>
#include <QFileInfo>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

const QColor CHyperLink::s_linkColor(0, 0, 255);
const QColor CHyperLink::s_activeColor(0, 128, 128);
const QColor CHyperLink::s_visitedColor(128, 0, 128);
const QColor CHyperLink::s_hoverColor(255, 0, 0);
QCursor* CHyperLink::s_handCursor = nullptr;
qelvar::ui::LinkDesktop CHyperLink::s_desktop = qelvar::ui::LinkDesktop::desktop();

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent) {
    // A plain static: text as it stands (never read as markup), top-left,
    // not a tab stop; focus comes only from a click (LinkTakeFocus).
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
}

void CHyperLink::SetTarget(QString target) {
    m_target = std::move(target);
    if (!m_attached) return;
    hide();
    FitToText();
    setToolTip(m_target);
    show();
}

void CHyperLink::PreSubclassWindow() {
    // A link needs only one of the two: text or target.
    if (m_target.isEmpty()) m_target = text();
    if (text().isEmpty()) setText(m_target);

    // A widget always has a font here, so fitting is never switched off for
    // the want of one.
    m_linkFont = font();
    m_linkFont.setUnderline((m_style & LinkUnderlined) != 0);
    setFont(m_linkFont);
    FitToText();

    if (!(m_style & LinkKeepCursor)) LoadHandCursor();
    setToolTip(m_target);
    m_attached = true;
}

void CHyperLink::LoadHandCursor() {
    if (!s_handCursor) s_handCursor = new QCursor(Qt::PointingHandCursor);
}

void CHyperLink::FitToText() {
    if (!(m_style & LinkFitToText)) return;

    const QRect window = geometry();
    const QRect client = contentsRect();
    const int borderWidth = window.width() - client.width();
    const int borderHeight = window.height() - client.height();
    const QFontMetrics metrics(m_linkFont);
    const int textWidth = metrics.horizontalAdvance(text());
    const int textHeight = metrics.height();

    // Edges as left/top inclusive, right/bottom exclusive; C++ division
    // truncates toward zero, so a text wider than the label grows it evenly.
    int left = window.left(), top = window.top();
    int right = left + window.width(), bottom = top + window.height();
    if (alignment() & Qt::AlignVCenter) {
        const int shrink = (window.height() - textHeight) / 2;
        top += shrink;
        bottom -= shrink;
    } else {
        bottom = top + textHeight;
    }
    if (alignment() & Qt::AlignHCenter) {
        const int shrink = (window.width() - textWidth) / 2;
        left += shrink;
        right -= shrink;
    } else if (alignment() & Qt::AlignRight) {
        left = right - textWidth;
    } else {
        right = left + textWidth;
    }
    setGeometry(left, top, right - left + borderWidth, bottom - top + borderHeight);
}

QString CHyperLink::presentFile() const {
    // The pages a browser shows are the better answer than the compiled file.
    for (const QString& target : {m_alternativeTarget, m_target}) {
        if (target.isEmpty()) continue;
        const qelvar::ui::LinkTarget resolved = qelvar::ui::ResolveTarget(target);
        if (resolved.isFile() && QFileInfo::exists(resolved.localPath)) return resolved.localPath;
    }
    return {};
}

void CHyperLink::Launch() {
    const int result = qelvar::ui::ShellOpen(m_target, s_desktop, m_alternativeTarget);
    if (result <= 32) {
        if (s_desktop.beep) s_desktop.beep();
        const QString where = m_unopenedText.isEmpty() ? QString() : presentFile();
        if (where.isEmpty())
            qelvar::ui::ShowOpenError(result, window());
        else
            qelvar::ui::ShowPlainBox(m_unopenedText.arg(QDir::toNativeSeparators(where)), window());
        return;
    }
    m_visited = true;
    update();
}

QColor CHyperLink::CtlColor() const {
    if (m_hovering && (m_style & LinkHoverTint)) return s_hoverColor;
    if (m_active && !(m_style & LinkNoFocusTint)) return s_activeColor;
    if (m_visited) return s_visitedColor;
    return s_linkColor;
}

void CHyperLink::paintEvent(QPaintEvent*) {
    // Drawn here rather than through the palette, so that no style sheet can
    // change the colours that tell the link's state.
    QPainter painter(this);
    drawFrame(&painter);
    painter.setPen(CtlColor());
    painter.setFont(font());
    painter.drawText(contentsRect(), int(alignment()), text());
}

// Hover follows the pointer's entering and leaving the label; the mouse is
// never grabbed for it.
void CHyperLink::setHovering(bool hovering) {
    if (m_hovering == hovering) return;
    m_hovering = hovering;
    update();
}

void CHyperLink::enterEvent(QEnterEvent* event) {
    if (s_handCursor) setCursor(*s_handCursor);
    setHovering(true);
    QLabel::enterEvent(event);
}

void CHyperLink::leaveEvent(QEvent* event) {
    setHovering(false);
    QLabel::leaveEvent(event);
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event) {
    setHovering(rect().contains(event->position().toPoint()));
    QLabel::mouseMoveEvent(event);
}

void CHyperLink::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
    if (m_style & LinkTakeFocus) setFocus(Qt::MouseFocusReason);
    if (m_style & LinkOpenOnPress) Launch();
    m_active = true;
    update();
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mouseReleaseEvent(event);
    // Like a button: a press dragged off the link and let go elsewhere opens nothing.
    if (m_active && !(m_style & LinkOpenOnPress) && rect().contains(event->position().toPoint())) Launch();
}

void CHyperLink::focusInEvent(QFocusEvent* event) {
    m_active = true;
    update();
    QLabel::focusInEvent(event);
}

void CHyperLink::focusOutEvent(QFocusEvent* event) {
    m_hovering = false;
    m_active = false;
    update();
    QLabel::focusOutEvent(event);
}

void CHyperLink::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        Launch();
        return;
    }
    QLabel::keyPressEvent(event);
}
