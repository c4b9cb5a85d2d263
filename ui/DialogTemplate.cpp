#include "ui/DialogTemplate.h"

#include <QDialog>
#include <QLabel>

namespace qelvar::ui {

DialogUnits setUpTemplateDialog(QDialog& dialog, const QString& caption, int width, int height) {
    dialog.setFont(dialogFont());
    dialog.setWindowTitle(caption);
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint);
    const DialogUnits units(dialog.font());
    dialog.setFixedSize(units.size(width, height));
    return units;
}

void placeControl(QWidget& control, const DialogUnits& units, const QRect& templateRect, int id) {
    // Every control gets the dialog's font outright: under an application
    // style sheet a control made before the dialog had its font would keep
    // the application's one.
    if (QWidget* dialog = control.parentWidget()) control.setFont(dialog->font());
    control.setGeometry(units.rect(templateRect.x(), templateRect.y(), templateRect.width(), templateRect.height()));
    if (id > 0) control.setObjectName(QString::number(id));
}

QLabel* addStaticText(QDialog& dialog, const DialogUnits& units, const QString& text, const QRect& templateRect,
                      bool wrap) {
    auto* label = new QLabel(text, &dialog);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(wrap);
    placeControl(*label, units, templateRect);
    return label;
}

}  // namespace qelvar::ui
