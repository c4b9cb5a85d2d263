#include "ui/CSplashDlg.h"

#include "ui/DialogUnits.h"
#include "ui/ResourcePicture.h"

#include <QKeyEvent>
#include <QPainter>

using namespace qelvar::ui;

std::int32_t CSplashDlg::s_ticksLeft = 3;

CSplashDlg::CSplashDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setFont(dialogFont());
    // The template's size until the picture gives its own; a picture that
    // does not load leaves an empty window of the template's size.
    const QSize pictureSize = resourcePictureSize();
    resize(pictureSize.isValid() ? pictureSize : DialogUnits(font()).size(230, 172));
    startTimer(kTickMs);
}

void CSplashDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawResourcePicture(painter, rect());
}

void CSplashDlg::timerEvent(QTimerEvent* event) {
    // At or below zero, not only at zero: a second splash in one process
    // then ends on its first tick instead of never.
    if (--s_ticksLeft <= 0) done(0);
    QDialog::timerEvent(event);
}

void CSplashDlg::keyPressEvent(QKeyEvent* event) {
    // Enter ends the splash like Escape does, though it has no button to press.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
