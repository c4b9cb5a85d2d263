/*
 * Turns template tables into Qt widgets parented to the dialog. setUpTemplateDialog fixes the
 * dialog's font, frame and size, and returns the DialogUnits that every later placement converts
 * through, so it comes first. createTemplateControls makes and places each row's widget with its
 * translated text. placeControl and addStaticText serve dialogs that place a few controls by hand.
 * Controls are named by their template number, or by their descriptive name when they have none.
 */
#include "ui/DialogTemplate.h"
#include "ui/Translations.h"

#include "ui/PreviewFrame.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>

namespace qelvar::ui {

namespace {

// Plain text, so text that looks like markup is shown as written instead of as rich text.
QLabel* staticText(const QString& text, QWidget* parent, bool wrap) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(wrap);
    return label;
}

// Every kind in the enum has a case here; nullptr comes only for a value outside it.
QWidget* createControl(ControlKind kind, const QString& text, QWidget* parent) {
    switch (kind) {
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
        auto* button = new QPushButton(text, parent);
        button->setDefault(kind == ControlKind::DefaultButton);
        return button;
    }
    // Made empty, with no rows or columns yet.
    case ControlKind::ListView: return new QTableWidget(parent);
    case ControlKind::GroupBox: {
        auto* box = new QGroupBox(text, parent);
        // A frame drawn around its neighbours, not their parent: it must not
        // take their clicks.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        return box;
    }
    case ControlKind::PreviewArea: return new PreviewFrame(parent);
    case ControlKind::ProgressBar: {
        // Range 0 to 100 so a value reads as a percentage; no text is drawn over the bar.
        auto* bar = new QProgressBar(parent);
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
        return bar;
    }
    case ControlKind::ListBox: {
        auto* list = new QListWidget(parent);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        return list;
    }
    case ControlKind::Radio: {
        auto* radio = new QRadioButton(text, parent);
        // Takes focus only by a click, so Tab passes over it.
        radio->setFocusPolicy(Qt::ClickFocus);
        return radio;
    }
    case ControlKind::DigitsEdit: {
        auto* edit = new QLineEdit(parent);
        // The validator is owned by the edit; the pattern also accepts an empty text, so a cleared
        // field stays allowed.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        return edit;
    }
    case ControlKind::TextEdit: return new QLineEdit(parent);
    case ControlKind::ReadOnlyEdit: {
        auto* edit = new QLineEdit(parent);
        edit->setReadOnly(true);
        return edit;
    }
    case ControlKind::Label: return staticText(text, parent, false);
    case ControlKind::Combo: return new QComboBox(parent);
    case ControlKind::VerticalLine: {
        auto* line = new QFrame(parent);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }
    case ControlKind::CheckBox: return new QCheckBox(text, parent);
    }
    return nullptr;
}

}  // namespace

DialogUnits setUpTemplateDialog(QDialog& dialog, const QString& caption, int width, int height) {
    dialog.setFont(dialogFont());
    dialog.setWindowTitle(caption);
    // CustomizeWindowHint drops the default title bar buttons, so only the system menu and close
    // box remain, with no minimize or maximize.
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint);
    // Built after the font is set, so sizes follow that font; e.g. a width of 200 with baseX 7
    // gives 200*7/4 = 350 pixels.
    const DialogUnits units(dialog.font());
    dialog.setFixedSize(units.size(width, height));
    return units;
}

void createTemplateControls(QDialog& dialog, const DialogUnits& units, std::span<const TemplateControl> controls) {
    for (const TemplateControl& c : controls) {
        // Texts are looked up in the templates' translation context before the widget is made.
        QWidget* control = createControl(c.kind, QCoreApplication::translate(kTemplateContext, c.text), &dialog);
        placeControl(*control, units, c.rect, c.id);
        // Numbered controls were already named by placeControl; the rest take the table's
        // descriptive name.
        if (c.id <= 0) control->setObjectName(QString::fromUtf8(c.name));
        // A closed drop-down list is as high as its font makes it.
        if (c.kind == ControlKind::Combo) control->resize(control->width(), control->sizeHint().height());
        // Group boxes lie under the controls they frame.
        if (c.kind == ControlKind::GroupBox) control->lower();
    }
}

void placeControl(QWidget& control, const DialogUnits& units, const QRect& templateRect, int id) {
    // Every control gets the dialog's font outright: under an application
    // style sheet a control made before the dialog had its font would keep
    // the application's one.
    if (QWidget* dialog = control.parentWidget()) control.setFont(dialog->font());
    // Each value is rounded on its own, so an edge can differ by a pixel from converting the sum.
    // With baseX 7, x 3 and width 3 give 5 + 5 = 10, while converting 6 gives 11.
    control.setGeometry(units.rect(templateRect.x(), templateRect.y(), templateRect.width(), templateRect.height()));
    // With the default id of 0, a hand-placed control keeps whatever name it already had.
    if (id > 0) control.setObjectName(QString::number(id));
}

QLabel* addStaticText(QDialog& dialog, const DialogUnits& units, const QString& text, const QRect& templateRect,
                      bool wrap) {
    // Parented to the dialog before it is placed, so placeControl finds the dialog's font to copy.
    QLabel* label = staticText(text, &dialog, wrap);
    placeControl(*label, units, templateRect);
    return label;
}

}  // namespace qelvar::ui
