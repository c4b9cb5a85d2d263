#include "engine/kit/JpegCoefficients.h"
#include "ui/CMainDlg.h"
#include "ui/ControlIds.h"
#include "ui/PreviewFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "MainDlgDriver.h"

using namespace qelvar::ui;

namespace {

// A 100 × 75 JPEG with halved chroma both ways: a 16-pixel block grid.
QString writeJpeg(const QDir& dir) {
    QImage image(100, 75, QImage::Format_RGB32);
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 100; ++x) image.setPixelColor(x, y, QColor(x * 2, y * 3, (x * y) % 256));
    const QString path = dir.filePath("photo.jpg");
    if (!image.save(path, "JPEG", 80)) qFatal("cannot write %s", qPrintable(path));
    return path;
}

}  // namespace

class LosslessControlsTest : public QObject {
    Q_OBJECT
private slots:
    void offeredForTheJpegFormatsAndTakesTheQualitysPlace();
    void previewAndRunCutOnTheBlockGrid();
};

void LosslessControlsTest::offeredForTheJpegFormatsAndTakesTheQualitysPlace() {
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* lossless = control<QCheckBox>(dlg, IdLossless);
    auto* formats = control<QComboBox>(dlg, IdFormat);
    auto* quality = control<QLineEdit>(dlg, IdQuality);
    QCOMPARE(lossless->text(), QStringLiteral("JPEG无损切割"));
    QCOMPARE(formats->itemText(7), QStringLiteral("原格式"));
    QCOMPARE(formats->itemText(9), QStringLiteral("JXL格式"));
    QVERIFY(lossless->width() >= lossless->sizeHint().width());
    // Off at first, offered for JPG: the window is as it was.
    QVERIFY(!lossless->isChecked());
    QVERIFY(lossless->isEnabled());
    QVERIFY(quality->isEnabled());

    click(dlg, IdLossless);
    QVERIFY(!quality->isEnabled());
    QCOMPARE(quality->text(), QStringLiteral("100"));
    // Offered for JPG, each source's own format and JPEG XL (which keeps
    // the JPEG pieces recompressed); the quality stays with the formats that
    // take it unless JPEGs are cut losslessly.
    const struct {
        int index;
        bool offered, qualityWhileTicked;
    } rows[] = {{1, false, false}, {3, false, false}, {6, false, true}, {7, true, false},
                {8, false, true},  {9, true, false},  {0, true, false}};
    for (const auto& r : rows) {
        formats->setCurrentIndex(r.index);
        QCOMPARE(lossless->isEnabled(), r.offered);
        QVERIFY(lossless->isChecked());  // disabling changes nothing of it
        QCOMPARE(quality->isEnabled(), r.qualityWhileTicked);
    }
    click(dlg, IdLossless);
    QVERIFY(quality->isEnabled());

    // In Tab order after the template's controls and every group beside
    // them; only the join box, added after it, and the boxes of what the
    // pieces carry follow it.
    control(dlg, IdArchive)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), lossless);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), controlName(IdJoin));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), controlName(IdKeepMetadata));
}

void LosslessControlsTest::previewAndRunCutOnTheBlockGrid() {
    QTemporaryDir in, out;
    const QString picture = writeJpeg(in.path());
    QFile file(picture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto grid = qelvar::kit::losslessJpegGrid(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                    std::size_t(bytes.size()));
    QVERIFY(grid.has_value());
    QCOMPARE(grid->stepY, 16u);

    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.nextFiles = {picture};
    click(dlg, IdAddPictures);
    QTRY_VERIFY(!dlg.isAddingPictures());
    auto* list = control<QTableWidget>(dlg, IdPictureList);
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    PreviewFrame* preview = dlg.preview();
    QTRY_VERIFY(!preview->isLoading());
    click(dlg, IdShowCutLines);
    type(dlg, IdCutCount, "2");
    // Equal thirds of 25 rows, until the cuts keep to the grid: 25 goes to
    // 32, 50 to 48, and the last piece takes the rest.
    QCOMPARE(preview->cutLines(), QList<QRect>({{0, 0, 100, 25}, {0, 25, 100, 25}, {0, 50, 100, 25}}));
    click(dlg, IdLossless);
    const QList<QRect> onGrid = {{0, 0, 100, 32}, {0, 32, 100, 16}, {0, 48, 100, 27}};
    QCOMPARE(preview->cutLines(), onGrid);
    // A shrink needs pixels: the run re-encodes, and the lines are equal again.
    click(dlg, IdShrinkEnabled);
    type(dlg, IdShrinkWidth, "50");
    QCOMPARE(preview->cutLines().first(), QRect(0, 0, 50, 12));
    click(dlg, IdShrinkEnabled);
    QCOMPARE(preview->cutLines(), onGrid);

    // The run cuts where the lines are.
    dlg.nextFolder = out.path();
    click(dlg, IdBrowseFolder);
    click(dlg, IdStart);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.isRunning(), 20000);
    auto* info = control<QListWidget>(dlg, IdInfoList);
    QCOMPARE(info->item(info->count() - 1)->text(), QStringLiteral("任务结束"));
    for (int k = 0; k < 3; ++k) {
        const QImageReader piece(QDir(out.path()).filePath(QStringLiteral("000000%1.jpg").arg(k)));
        QCOMPARE(piece.size(), onGrid[k].size());
    }
}

QTEST_MAIN(LosslessControlsTest)
#include "LosslessControlsTest.moc"
