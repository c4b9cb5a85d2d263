// A static text that acts as a link: drawn in the link colours with an
// underlined font, a hand cursor and a tooltip with its target, opened by a
// click or the space bar.
//
// A dialog creates the label with its template text, place and alignment and
// then attaches it with PreSubclassWindow(); SetTarget() may come before
// (only the target is stored) or after (the label is refitted and its
// tooltip changed).
#pragma once

#include "ui/LinkOpen.h"

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QLabel>

#include <cstdint>

class CHyperLink : public QLabel {
    Q_OBJECT
public:
    enum Option : std::uint32_t {
        LinkUnderlined = 0x01,
        LinkHoverTint = 0x02,
        LinkFitToText = 0x04,
        LinkOpenOnPress = 0x08,
        LinkTakeFocus = 0x10,
        LinkKeepCursor = 0x20,
        LinkNoFocusTint = 0x40,
    };
    static constexpr std::uint32_t kDefaultStyle = LinkUnderlined | LinkFitToText | LinkTakeFocus;

    static const QColor s_linkColor;     // not yet visited
    static const QColor s_activeColor;   // focused or pressed
    static const QColor s_visitedColor;  // opened at least once
    static const QColor s_hoverColor;    // under the mouse, with LinkHoverTint
    // The hand cursor, made on the first attachment and shared by every link
    // of the process for its whole life.
    static QCursor* s_handCursor;
    // How every link reaches the desktop; tests replace it.
    static qelvar::ui::LinkDesktop s_desktop;

    explicit CHyperLink(QWidget* parent = nullptr);

    void SetTarget(QString target);
    const QString& GetTarget() const { return m_target; }
    // The same content in a form any browser shows, opened when the desktop
    // cannot open the target itself (see ShellOpen); none by default.
    void SetAlternativeTarget(QString target) { m_alternativeTarget = std::move(target); }
    const QString& GetAlternativeTarget() const { return m_alternativeTarget; }
    // When the files are there but no program opens them, a box with this
    // text, "%1" standing for where they are, in place of the error box: the
    // reader can still open them by hand. None by default.
    void SetUnopenedText(QString text) { m_unopenedText = std::move(text); }
    std::uint32_t GetStyle() const { return m_style; }
    void SetStyle(std::uint32_t style) { m_style = style; }

    // Attachment to the label as the dialog made it.
    void PreSubclassWindow();
    // Resizes the label to its text, toward the edge or centre its alignment names.
    void FitToText();
    // Opens the target; a failure beeps and shows the error box.
    void Launch();
    static void LoadHandCursor();

    // The colour the text is drawn in now.
    QColor CtlColor() const;
    bool IsVisited() const { return m_visited; }
    bool IsActive() const { return m_active; }
    bool IsHovering() const { return m_hovering; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setHovering(bool hovering);
    // The first of the alternative and the target that is a file on disk.
    QString presentFile() const;

    bool m_active = false;
    bool m_hovering = false;
    bool m_visited = false;
    std::uint32_t m_style = kDefaultStyle;
    QString m_target;
    QString m_alternativeTarget;
    QString m_unopenedText;
    QFont m_linkFont;
    bool m_attached = false;
};
