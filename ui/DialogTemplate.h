// Dialogs built from their templates: the dialog font, a fixed client size
// and control rectangles in dialog units, controls named by number. A
// template is either a table of controls made in one go or, for a dialog
// with a few controls of its own, those controls placed one by one.
#pragma once

#include "ui/DialogUnits.h"

#include <QRect>
#include <QString>

#include <span>

class QDialog;
class QLabel;
class QWidget;

namespace qelvar::ui {

// The control classes a template table can ask for, each with its style.
enum class ControlKind {
    Button,
    DefaultButton,
    ListView,     // a report of rows and columns
    GroupBox,     // a frame drawn around its neighbours, lying under them
    PreviewArea,  // the window's picture preview
    ProgressBar,
    ListBox,     // lines of text, with a vertical scroll bar always shown
    Radio,       // no Tab stop
    DigitsEdit,  // takes digits only
    TextEdit,
    ReadOnlyEdit,
    Label,  // a static text
    Combo,  // a drop-down list: the rectangle's height is the dropped list's
    VerticalLine,
    CheckBox,
};

// One control of a template table. A control no code addresses carries a
// descriptive name instead of a number.
struct TemplateControl {
    int id;  // > 0: the control's number; otherwise `name` names it
    const char* name;
    ControlKind kind;
    const char* text;  // UTF-8
    QRect rect;        // dialog units
};

// A modal frame with caption, system menu and close box; not resizable.
// Returns the units the dialog's controls are placed with.
DialogUnits setUpTemplateDialog(QDialog& dialog, const QString& caption, int width, int height);

// Makes a table's controls on the dialog in table order, which is also
// their Tab order.
void createTemplateControls(QDialog& dialog, const DialogUnits& units, std::span<const TemplateControl> controls);

// Puts a control at its template rectangle in the dialog's font; a numbered
// control (id > 0) is named by its number so tests find it.
void placeControl(QWidget& control, const DialogUnits& units, const QRect& templateRect, int id = 0);

// A static text: plain text, top-left, one line unless wrap is asked for.
QLabel* addStaticText(QDialog& dialog, const DialogUnits& units, const QString& text, const QRect& templateRect,
                      bool wrap = false);

}  // namespace qelvar::ui
