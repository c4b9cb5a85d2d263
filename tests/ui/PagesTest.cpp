// The window's choices of spreads split and borders trimmed: the controls,
// the preview's lines, a run and a refusal, driven as a person would.
#include "ui/CMainDlg.h"
#include "ui/ControlIds.h"
#include "ui/PreviewFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "MainDlgDriver.h"

using namespace qelvar::ui;

namespace {

// A spread of `size` with a white border `border` pixels wide round busy content.
QString writeFramedSpread(const QDir& dir, const QString& name, QSize size, int border) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const bool inside = x >= border && y >= border && x < size.width() - border && y < size.height() - border;
            image.setPixelColor(x, y, inside ? QColor(x * 3 % 200, y * 5 % 200, 90) : QColor(Qt::white));
        }
    const QString path = dir.filePath(name);
    if (!image.save(path)) qFatal("cannot write %s", qPrintable(path));
    return path;
}

void addAndSelect(TestMainDlg& dlg, const QStringList& files) {
    dlg.nextFiles = files;
    click(dlg, IdAddPictures);
    QTRY_VERIFY(!dlg.isAddingPictures());
    auto* list = control<QTableWidget>(dlg, IdPictureList);
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// A box ticked on its mark: its short text leaves the rest of the box no
// place to click.
void tick(const QWidget& dlg, int id) {
    QWidget* box = control(dlg, id);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

void keepShot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("QELVAR_SHOT_DIR");
    if (!folder.isEmpty()) widget.grab().save(QDir(folder).filePath(name));
}

}  // namespace

class PagesTest : public QObject {
    Q_OBJECT
private slots:
    void controlsStartOffAndEnableTheirSettings();
    void previewShowsTheMiddleLineAndTheTrimmedFrame();
    void runCutsThePagesAndRefusalsFocusTheSetting();
};

void PagesTest::controlsStartOffAndEnableTheirSettings() {
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* split = control<QCheckBox>(dlg, IdSplitSpreads);
    auto* trim = control<QCheckBox>(dlg, IdTrim);
    QCOMPARE(split->text(), QStringLiteral("拆分跨页"));
    QCOMPARE(trim->text(), QStringLiteral("裁去边框"));
    QCOMPARE(control<QCheckBox>(dlg, IdKeepSpreads)->text(), QStringLiteral("保留整个跨页"));
    for (QCheckBox* box : {split, trim, control<QCheckBox>(dlg, IdKeepSpreads)}) QVERIFY(!box->isChecked());
    const struct {
        int id;
        const char* text;
        int enabledBy;
    } edits[] = {{IdSpreadRatio, "1.0", IdSplitSpreads},
                 {IdKeepSpreads, nullptr, IdSplitSpreads},
                 {IdTrimTolerance, "16", IdTrim},
                 {IdTrimMargin, "0", IdTrim}};
    for (const auto& e : edits) {
        if (e.text) QCOMPARE(control<QLineEdit>(dlg, e.id)->text(), QString(e.text));
        QVERIFY(!control(dlg, e.id)->isEnabled());
        tick(dlg, e.enabledBy);
        QVERIFY(control(dlg, e.id)->isEnabled());
        tick(dlg, e.enabledBy);
    }
    // The new group lies right of the cut layout's, inside the window.
    const QRect pages = control(dlg, IdSplitSpreads)->geometry(), layout = control(dlg, IdGrid)->geometry();
    QVERIFY(pages.left() > layout.right());
    // The window's page, which scrolls where the screen is smaller than the window.
    const QWidget* margin = control(dlg, IdTrimMargin);
    QVERIFY(margin->parentWidget()->rect().contains(margin->geometry()));
    keepShot(dlg, "dialog-pages.png");
}

void PagesTest::previewShowsTheMiddleLineAndTheTrimmedFrame() {
    QTemporaryDir in;
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    PreviewFrame* preview = dlg.preview();
    addAndSelect(dlg, {writeFramedSpread(in.path(), "spread.png", {80, 30}, 4)});
    QTRY_VERIFY(!preview->isLoading());
    click(dlg, IdShowCutLines);
    type(dlg, IdCutCount, "0");
    QCOMPARE(preview->cutLines(), QList<QRect>({{0, 0, 80, 30}}));
    tick(dlg, IdSplitSpreads);
    QCOMPARE(preview->cutLines(), QList<QRect>({{0, 0, 40, 30}, {40, 0, 40, 30}}));
    // Trimmed to 72 × 22, split on its middle at column 40.
    tick(dlg, IdTrim);
    QCOMPARE(preview->cutLines(), QList<QRect>({{4, 4, 36, 22}, {40, 4, 36, 22}}));
    keepShot(dlg, "dialog-preview-pages.png");
    // Right to left: the right half's pieces first.
    click(dlg, IdReverseOrder);
    QCOMPARE(preview->cutLines().first(), QRect(40, 4, 36, 22));
    click(dlg, IdReverseOrder);
    // A margin kept, and a ratio the spread no longer passes.
    type(dlg, IdTrimMargin, "2");
    QCOMPARE(preview->cutLines(), QList<QRect>({{2, 2, 38, 26}, {40, 2, 38, 26}}));
    type(dlg, IdSpreadRatio, "3");
    QCOMPARE(preview->cutLines(), QList<QRect>({{2, 2, 76, 26}}));
}

void PagesTest::runCutsThePagesAndRefusalsFocusTheSetting() {
    QTemporaryDir in, out;
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    addAndSelect(dlg, {writeFramedSpread(in.path(), "spread.png", {80, 30}, 4)});
    dlg.nextFolder = out.path();
    click(dlg, IdBrowseFolder);
    control<QComboBox>(dlg, IdFormat)->setCurrentIndex(3);  // PNG: the pixels as they are
    tick(dlg, IdSplitSpreads);
    tick(dlg, IdTrim);
    type(dlg, IdSpreadRatio, "0");
    QCOMPARE(startAndAnswer(dlg), QStringLiteral("跨页宽高比必须是0.1到10之间的数!"));
    QCOMPARE(dlg.focusWidget(), control(dlg, IdSpreadRatio));
    type(dlg, IdSpreadRatio, "1.5");
    type(dlg, IdTrimTolerance, "256");
    QCOMPARE(startAndAnswer(dlg), QStringLiteral("请输入一个介于 0 和 255 之间的整数。"));
    QCOMPARE(dlg.focusWidget(), control(dlg, IdTrimTolerance));
    type(dlg, IdTrimTolerance, "16");
    QVERIFY(QDir(out.path()).isEmpty());

    QCOMPARE(startAndAnswer(dlg), QString());
    QTRY_VERIFY_WITH_TIMEOUT(control(dlg, IdStart)->isEnabled(), 20000);
    // Two cut counts' pieces a half: the left half's bands, then the right's.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files),
             QStringList({"0000000.png", "0000001.png", "0000002.png", "0000003.png"}));
    const QImage first(QDir(out.path()).filePath("0000000.png")), third(QDir(out.path()).filePath("0000002.png"));
    QCOMPARE(first.size(), QSize(36, 11));
    QCOMPARE(first.pixelColor(0, 0), QColor(12, 20, 90));   // the picture's (4, 4)
    QCOMPARE(third.pixelColor(0, 0), QColor(120, 20, 90));  // the picture's (40, 4)
}

QTEST_MAIN(PagesTest)
#include "PagesTest.moc"
