#include "ui/OverwriteQuestion.h"

#include "ui/MessageBoxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace qelvar::ui {

OverwriteAnswer OverwriteQuestion::ask(QWidget* parent, int existing) {
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(),
                    tr("储存路径中已有 %1 个将要写入的文件。").arg(existing), QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    // "覆盖" is the box's OK: whatever answers OK gets the replacing runs of before.
    QAbstractButton* replace = box.button(QMessageBox::Ok);
    replace->setText(tr("覆盖"));
    QPushButton* skip = box.addButton(tr("跳过"), QMessageBox::AcceptRole);
    QAbstractButton* cancel = box.button(QMessageBox::Cancel);
    cancel->setText(tr("取消"));
    // Nothing is replaced by a reflex Enter: keeping the files is the default.
    box.setDefaultButton(skip);
    box.setEscapeButton(cancel);
    FitCaption(box);
    box.exec();
    if (box.clickedButton() == replace) return OverwriteAnswer::Replace;
    if (box.clickedButton() == skip) return OverwriteAnswer::Skip;
    return OverwriteAnswer::Cancel;
}

}  // namespace qelvar::ui
