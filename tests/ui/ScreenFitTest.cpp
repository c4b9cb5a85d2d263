// The window on the screen it is given (CTest runs this at several screen
// sizes and scales): never beyond the screen's edge, every control within
// reach, full size wherever it fits, and the preview as sharp as the screen.
#include "ui/PreviewFrame.h"

#include "MainDlgDriver.h"

#include <QGroupBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace qelvar::ui;

class ScreenFitTest : public QObject {
    Q_OBJECT

private slots:
    void everyControlCanBeReached();
    void previewIsDecodedForTheScreensPixels();
};

void ScreenFitTest::everyControlCanBeReached() {
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QRect available = dlg.screen()->availableGeometry();
    const QString shot = qEnvironmentVariable("QELVAR_SCREENSHOT_DIR");
    if (!shot.isEmpty())
        dlg.grab().save(QStringLiteral("%1/screen-%2x%3.png").arg(shot).arg(available.width()).arg(available.height()));
    QVERIFY2(available.contains(dlg.frameGeometry()), qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                                                     .arg(dlg.frameGeometry().width())
                                                                     .arg(dlg.frameGeometry().height())
                                                                     .arg(available.width())
                                                                     .arg(available.height())));
    auto* scroll = dlg.findChild<QScrollArea*>("pageScroll");
    QWidget* page = scroll->widget();
    // Where the whole arrangement fits, the window is just that: no scroll bars.
    const int titleRoom = 60;
    if (page->width() <= available.width() && page->height() + titleRoom <= available.height()) {
        QCOMPARE(dlg.size(), page->size());
        QVERIFY(!scroll->horizontalScrollBar()->isVisible() && !scroll->verticalScrollBar()->isVisible());
    }
    int reached = 0;
    for (QWidget* control : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (control->isHidden() || qobject_cast<QGroupBox*>(control)) continue;
        // The whole control, not only an edit's cursor as ensureWidgetVisible() would.
        const QPoint centre = control->geometry().center();
        scroll->ensureVisible(centre.x(), centre.y(), control->width() / 2 + 1, control->height() / 2 + 1);
        const QRect onWindow(control->mapTo(&dlg, QPoint(0, 0)), control->size());
        const QRect view(scroll->viewport()->mapTo(&dlg, QPoint(0, 0)), scroll->viewport()->size());
        // A control larger than the view shows as much of itself as the view holds.
        const bool shown =
            view.contains(onWindow) || (onWindow.intersected(view).size() == onWindow.size().boundedTo(view.size()));
        QVERIFY2(shown, qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in %6,%7 %8x%9")
                                       .arg(control->objectName())
                                       .arg(onWindow.x())
                                       .arg(onWindow.y())
                                       .arg(onWindow.width())
                                       .arg(onWindow.height())
                                       .arg(view.x())
                                       .arg(view.y())
                                       .arg(view.width())
                                       .arg(view.height())));
        ++reached;
    }
    QVERIFY(reached > 50);
}

void ScreenFitTest::previewIsDecodedForTheScreensPixels() {
    QTemporaryDir dir;
    const QString big = writePicture(QDir(dir.path()), "big.png", {1200, 900}, Qt::darkCyan);
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    addPictures(dlg, {big});
    PreviewFrame* preview = dlg.preview();
    QSignalSpy shown(preview, &PreviewFrame::pictureShown);
    selectRows(dlg, {0});
    QTRY_COMPARE(shown.size(), 1);
    const QSize expected = (QSizeF(preview->size()) * preview->devicePixelRatioF()).toSize();
    QCOMPARE(preview->picture().size(), expected);
}

QTEST_MAIN(ScreenFitTest)
#include "ScreenFitTest.moc"
