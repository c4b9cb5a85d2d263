// Small dialogs built from their templates: the dialog font, a fixed client
// size and control rectangles in dialog units, controls named by number.
#pragma once

#include "ui/DialogUnits.h"

#include <QRect>
#include <QString>

class QDialog;
class QLabel;
class QWidget;

namespace qelvar::ui {

// A modal frame with caption, system menu and close box; not resizable.
// Returns the units the dialog's controls are placed with.
DialogUnits setUpTemplateDialog(QDialog& dialog, const QString& caption, int width, int height);

// Puts a control at its template rectangle in the dialog's font; a numbered
// control (id > 0) is named by its number so tests find it.
void placeControl(QWidget& control, const DialogUnits& units, const QRect& templateRect, int id = 0);

// A static text: plain text, top-left, one line unless wrap is asked for.
QLabel* addStaticText(QDialog& dialog, const DialogUnits& units, const QString& text, const QRect& templateRect,
                      bool wrap = false);

}  // namespace qelvar::ui
