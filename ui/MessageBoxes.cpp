#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace qelvar::ui {

int CaptionWidth(const QMessageBox& box) {
    // The title bar is the window manager's, drawn in a font we cannot ask
    // for: most use a bold face a little larger than the dialogs' text.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    const QFontMetrics metrics(font);
    // Two places beside the title (an icon, a button) on both sides, each
    // about as wide as the bar is high: two lines of its text.
    const int place = 2 * metrics.height();
    const int besideTitle = 2 * 2 * place;
    return metrics.horizontalAdvance(box.windowTitle()) + besideTitle;
}

void FitCaption(QMessageBox& box) {
    // A message box fixes its own size from its layout whenever it is shown
    // or changed, so the width goes in as a row of the layout, not as a size.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    const QMargins margins = grid->contentsMargins();
    const int width = CaptionWidth(box) - margins.left() - margins.right();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

void ShowPlainBox(const QString& text, QWidget* parent, const QString& caption) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    FitCaption(box);
    box.exec();
}

void ShowPlainBox(const QString& text, QWidget* parent) {
    ShowPlainBox(text, parent, QCoreApplication::applicationName());
}

}  // namespace qelvar::ui
