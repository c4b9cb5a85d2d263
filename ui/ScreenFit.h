// Keeps a fixed-size dialog on its screen: while the dialog's arrangement
// fits the screen's free area the window is exactly that size; where it
// does not (a small screen, a large scale), the window takes what the
// screen has and the arrangement scrolls inside it, so every control can
// still be reached and none lies beyond the screen's edge.
#pragma once

#include <QObject>
#include <QSize>

class QDialog;
class QScreen;
class QScrollArea;
class QWidget;

namespace qelvar::ui {

class ScreenFit : public QObject {
    Q_OBJECT
public:
    // Moves every control made so far on the dialog onto a page of the
    // dialog's present size, inside a scroll area that fills the dialog.
    explicit ScreenFit(QDialog& dialog);

    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* page() const { return m_page; }
    // Sizes the window for its screen as it is now; done again whenever the
    // window is shown or moves to another screen.
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followScreen(QScreen* screen);
    void keepOnScreen();

    QDialog& m_dialog;
    QScrollArea* m_scroll;
    QWidget* m_page;
    QSize m_pageSize;
    QScreen* m_screen = nullptr;  // the one whose changes are followed
};

}  // namespace qelvar::ui
