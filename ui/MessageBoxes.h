// The program's message boxes: sized so that the window manager can show
// their whole caption.
#pragma once

class QMessageBox;
class QString;
class QWidget;

namespace qelvar::ui {

// The narrowest a box may be to show `box`'s caption whole: the caption in a
// window title's font, with room for the title bar's icon and buttons on
// either side (many window managers centre the title between them).
int CaptionWidth(const QMessageBox& box);

// Keeps the box at least CaptionWidth() wide. Call once its caption, text,
// icon and buttons are set, before it is shown.
void FitCaption(QMessageBox& box);

// A box owned by `parent` with the program's name as caption (unless another
// is given), an OK button and no icon, shown until it is closed.
void ShowPlainBox(const QString& text, QWidget* parent, const QString& caption);
void ShowPlainBox(const QString& text, QWidget* parent);

}  // namespace qelvar::ui
