#include "engine/kit/Io.h"
#include "ui/CMainDlg.h"
#include "ui/ControlIds.h"
#include "ui/CutLayoutGroup.h"
#include "ui/PreviewFrame.h"
#include "engine/kit/Io.h"

#include <QApplication>
#include <QFile>
#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "MainDlgDriver.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace qelvar::ui;

namespace {

QString writePicture(const QDir& dir, const QString& name, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) image.setPixelColor(x, y, QColor(x * 5 % 200, y * 5 % 200, 90));
    const QString path = dir.filePath(name);
    if (!image.save(path)) qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Busy rows of dark and light columns, which no shrink evens out, with
// plain white rows [gutterFrom, gutterTo) between them.
QString writeGutterPicture(const QDir& dir, const QString& name, QSize size, int gutterFrom, int gutterTo) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y,
                                y >= gutterFrom && y < gutterTo
                                    ? QColor(Qt::white)
                                    : QColor::fromRgb(x / 5 % 2 * 200, x / 5 % 2 * 200, x / 5 % 2 * 200));
    const QString path = dir.filePath(name);
    if (!image.save(path)) qFatal("cannot write %s", qPrintable(path));
    return path;
}

void select(const TestMainDlg& dlg, int row) {
    auto* list = control<QTableWidget>(dlg, IdPictureList);
    list->selectionModel()->select(list->model()->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void addAndSelect(TestMainDlg& dlg, const QStringList& files) {
    dlg.nextFiles = files;
    click(dlg, IdAddPictures);
    QTRY_VERIFY(!dlg.isAddingPictures());
    select(dlg, 0);
}

// A PNG too large to hold whole, written as its rows come: busy rows as
// writeGutterPicture makes them, with plain white rows [gutterFrom, gutterTo).
QString writeTallGutterPng(const QDir& dir, const QString& name, QSize size, int gutterFrom, int gutterTo) {
    std::vector<std::uint8_t> busy(3 * std::size_t(size.width())), plain(busy.size(), 255);
    for (int x = 0; x < size.width(); ++x) std::memset(&busy[3 * std::size_t(x)], x / 5 % 2 * 200, 3);
    return writeRowsAsPng(dir, name, size,
                          [&](int y) { return y >= gutterFrom && y < gutterTo ? plain.data() : busy.data(); });
}

// Evidence for a person to look at, when asked for.
void keepShot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("QELVAR_SHOT_DIR");
    if (!folder.isEmpty()) widget.grab().save(QDir(folder).filePath(name));
}

const int kNewIds[] = {IdGrid,           IdGridColumns, IdGridRows,  IdPieceSize,
                       IdPieceSizeValue, IdSmartCuts,   IdTolerance, IdFirstNumber};

bool isInk(QColor c) { return c == QColor(255, 0, 64); }

// Cuts the file into one piece of the format (its place in the list), in a
// window whose boxes of these ids are ticked, and loads the piece back.
bool cutOnce(const QString& file, int format, std::initializer_list<int> ticked, qelvar::kit::Picture& piece) {
    QTemporaryDir folder;
    TestMainDlg dlg;
    dlg.show();
    dlg.nextFiles = {file};
    click(dlg, IdAddPictures);
    if (!QTest::qWaitFor([&] { return !dlg.isAddingPictures(); })) return false;
    dlg.nextFolder = folder.path();
    click(dlg, IdBrowseFolder);
    control<QComboBox>(dlg, IdFormat)->setCurrentIndex(format);
    for (int id : ticked) click(dlg, id);
    auto* cuts = control<QLineEdit>(dlg, IdCutCount);
    cuts->selectAll();
    QTest::keyClicks(cuts, "0");
    click(dlg, IdStart);
    if (!QTest::qWaitFor([&] { return !dlg.isRunning(); }, 20000)) return false;
    const QStringList written = QDir(folder.path()).entryList(QDir::Files);
    return written.size() == 1 && qelvar::kit::load(piece, QDir(folder.path()).filePath(written[0]).toStdString());
}

}  // namespace

class CutLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void groupSitsBesideTheTemplate();
    void cutLinesFollowTheSettings();
    void smartCutLinesAreThoseOfThePictureShown();
    void picturesTooLargeToHoldAreListedAndPreviewed();
    void stopEndsTheRunAfterThePieceInHand();
    void refusalFocusesTheSetting();
    void overlapShadesSharedStripsAndIsCheckedAgainstThePictures();
    void piecesPastTheFormatsLimitAreRefusedAtTheStart();
    void archiveChoiceGathersThePieces();
    void joinCutsTheListAsOnePicture();
    void pyramidChoiceWritesTilesInPlaceOfPieces();
    // The boxes below the group that say what the pieces carry.
    void boxesFollowTheFormatAndFitTheirTexts();
    void boxesReachThePieces();
};

void CutLayoutTest::groupSitsBesideTheTemplate() {
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    keepShot(dlg, "dialog.png");

    auto* group = dlg.findChild<QGroupBox*>("groupCutLayout");
    QVERIFY(group);
    // Within the arrangement, which scrolls as one on a screen too small for it.
    QVERIFY(group->parentWidget()->rect().contains(group->geometry()));
    // Every new control lies inside its group, clear of every other control.
    QList<QWidget*> mine;
    for (QWidget* w : group->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != group && w->isVisible() && group->geometry().intersects(w->geometry())) mine << w;
    QCOMPARE(mine.size(), 11 + 6);  // the edits and boxes, and their labels
    for (QWidget* w : mine) {
        QVERIFY2(group->geometry().adjusted(2, 8, -2, -2).contains(w->geometry()), qPrintable(w->objectName()));
        for (QWidget* other : mine)
            QVERIFY2(w == other || !w->geometry().intersects(other->geometry()), qPrintable(w->objectName()));
        // Nothing clipped: each text fits its control.
        if (auto* box = qobject_cast<QCheckBox*>(w)) QVERIFY(box->width() >= box->sizeHint().width());
        if (auto* label = qobject_cast<QLabel*>(w))
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
    }
    // Off at first: no edit of theirs takes input until its box is checked.
    for (int id : {IdGridColumns, IdGridRows, IdPieceSizeValue, IdTolerance}) QVERIFY(!control(dlg, id)->isEnabled());
    QVERIFY(control(dlg, IdFirstNumber)->isEnabled());
    click(dlg, IdGrid);
    QVERIFY(control(dlg, IdGridColumns)->isEnabled());
    click(dlg, IdPieceSize);  // a piece size replaces the grid
    QVERIFY(!control<QCheckBox>(dlg, IdGrid)->isChecked());
    QVERIFY(!control(dlg, IdGridColumns)->isEnabled());

    // The new controls come after the template's in the Tab order.
    control(dlg, IdReverseOrder)->setFocus();
    QStringList seen;
    for (int i = 0; i < 17; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << QApplication::focusWidget()->objectName();
    }
    // 1050 keeps EXIF; the GIF box before it waits, disabled, for GIF output,
    // as the pyramid's kind and tile size wait for its box (1063); then the
    // cut lines' file buttons, and the pages group's settings wait for
    // their boxes (1080, 1083).
    QCOMPARE(seen, QStringList({"1030", "1033", "1034", "1035", "1037", "1039", "1060", "1061", "1040", "1062", "1050",
                                "1063", "1072", "1073", "1080", "1083", "2"}));
}

void CutLayoutTest::cutLinesFollowTheSettings() {
    QTemporaryDir in;
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    PreviewFrame* preview = dlg.preview();
    QVERIFY(preview->cutLines().isEmpty());  // nothing selected, nothing drawn
    addAndSelect(dlg, {writePicture(in.path(), "p.png", {40, 31})});
    QTRY_VERIFY(!preview->isLoading());
    QVERIFY(preview->cutLines().isEmpty());  // not until asked for
    click(dlg, IdShowCutLines);

    // One cut: two bands of 15 rows, the last row dropped.
    QCOMPARE(preview->cutLines(), QList<QRect>({{0, 0, 40, 15}, {0, 15, 40, 15}}));
    type(dlg, IdCutCount, "3");
    QCOMPARE(preview->cutLines().size(), 4);
    click(dlg, IdVertical);
    QCOMPARE(preview->cutLines().first(), QRect(0, 0, 10, 31));
    click(dlg, IdGrid);
    type(dlg, IdGridColumns, "3");
    type(dlg, IdGridRows, "2");
    QCOMPARE(
        preview->cutLines(),
        QList<QRect>(
            {{0, 0, 13, 15}, {13, 0, 13, 15}, {26, 0, 13, 15}, {0, 15, 13, 15}, {13, 15, 13, 15}, {26, 15, 13, 15}}));
    click(dlg, IdReverseOrder);
    QCOMPARE(preview->cutLines().first(), QRect(27, 0, 13, 15));
    // Shrunk to 20 wide first: the lines are those of the shrunk picture.
    click(dlg, IdShrinkEnabled);
    type(dlg, IdShrinkWidth, "20");
    QCOMPARE(preview->cutLines().first(), QRect(14, 0, 6, 7));
    keepShot(*preview, "preview-grid.png");

    // Drawn: the lines in ink, the dropped remainder hatched, the pieces clear.
    click(dlg, IdShrinkEnabled);
    click(dlg, IdReverseOrder);
    click(dlg, IdGrid);
    click(dlg, IdHorizontal);
    type(dlg, IdCutCount, "1");
    const QImage shot = preview->grab().toImage();
    keepShot(*preview, "preview-bands.png");
    const int w = shot.width(), h = shot.height();
    const int cutY = qRound(15.0 * h / 31);
    int inkOnCut = 0, inkInPiece = 0, inkInRemainder = 0;
    for (int x = 0; x < w; ++x) {
        inkOnCut += isInk(shot.pixelColor(x, cutY)) || isInk(shot.pixelColor(x, cutY - 1));
        inkInPiece += isInk(shot.pixelColor(x, h / 4));
        for (int y = qRound(30.0 * h / 31) + 1; y < h; ++y) inkInRemainder += isInk(shot.pixelColor(x, y));
    }
    QVERIFY(inkOnCut > w * 3 / 4);
    QCOMPARE(inkInPiece, 2);  // the two side edges only
    QVERIFY(inkInRemainder > 0);
    QVERIFY(inkInRemainder < w * (h - qRound(30.0 * h / 31) - 1));  // hatched, not filled

    // Settings that cannot be read leave no lines.
    control<QLineEdit>(dlg, IdCutCount)->clear();
    QVERIFY(preview->cutLines().isEmpty());
}

void CutLayoutTest::smartCutLinesAreThoseOfThePictureShown() {
    QTemporaryDir in;
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    PreviewFrame* preview = dlg.preview();
    // One cut, at row 100 of 200 until smart cuts move it: into A's gutter
    // at rows 140-149, or B's at rows 60-69.
    addAndSelect(dlg, {writeGutterPicture(in.path(), "a.png", {40, 200}, 140, 150),
                       writeGutterPicture(in.path(), "b.png", {40, 200}, 60, 70)});
    QTRY_VERIFY(!preview->isLoading());
    click(dlg, IdShowCutLines);
    click(dlg, IdSmartCuts);
    QCOMPARE(preview->cutLines(), QList<QRect>({{0, 0, 40, 141}, {0, 141, 40, 59}}));
    select(dlg, 1);
    QTRY_VERIFY(!preview->isLoading());
    QCOMPARE(preview->cutLines(), QList<QRect>({{0, 0, 40, 69}, {0, 69, 40, 131}}));
    select(dlg, 0);
    QTRY_VERIFY(!preview->isLoading());
    QCOMPARE(preview->cutLines().first(), QRect(0, 0, 40, 141));

    // Shrunk to 20 × 100, A's gutter is rows 70-74 and the cut moves from 50
    // to 71: the lines are found in the shrunk pixels, as the run cuts them,
    // and drawn there over the picture.
    click(dlg, IdShrinkEnabled);
    type(dlg, IdShrinkWidth, "20");
    QCOMPARE(preview->cutLines(), QList<QRect>({{0, 0, 20, 71}, {0, 71, 20, 29}}));
    const QImage shot = preview->grab().toImage();
    keepShot(*preview, "preview-smart-shrunk.png");
    auto inkAcross = [&](int y) {
        int ink = 0;
        for (int x = 0; x < shot.width(); ++x) ink += isInk(shot.pixelColor(x, y));
        return ink;
    };
    const int cutY = qRound(71.0 * shot.height() / 100);
    QVERIFY(std::max(inkAcross(cutY), inkAcross(cutY - 1)) > shot.width() * 3 / 4);
    const int unmovedY = qRound(50.0 * shot.height() / 100);
    QVERIFY(std::max(inkAcross(unmovedY), inkAcross(unmovedY - 1)) < shot.width() / 4);
}

// A picture too large to hold whole is cut as its rows come: the window
// lists it with its size, previews it shrunk and draws the cuts the run
// makes, smart ones in its gutter.
void CutLayoutTest::picturesTooLargeToHoldAreListedAndPreviewed() {
    QTemporaryDir in;
    const int width = 1000, height = int(qelvar::kit::kMaxPixelBytes / (3 * width)) + 1000;
    const int gutter = height / 2 + 3000;
    const QString path = writeTallGutterPng(in.path(), "tall.png", {width, height}, gutter, gutter + 100);
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    PreviewFrame* preview = dlg.preview();
    addAndSelect(dlg, {path});
    auto* list = control<QTableWidget>(dlg, IdPictureList);
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->item(0, 1)->text(), QStringLiteral("%1*%2").arg(width).arg(height));
    QTRY_VERIFY_WITH_TIMEOUT(!preview->isLoading(), 60000);
    QVERIFY(!preview->picture().isNull());
    click(dlg, IdShowCutLines);
    click(dlg, IdSmartCuts);
    const QList<QRect> lines = preview->cutLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].top() >= gutter && lines[1].top() <= gutter + 100, qPrintable(QString::number(lines[1].top())));
    QCOMPARE(lines[0].bottom() + 1, lines[1].top());
    keepShot(dlg, "too-large.png");
}

void CutLayoutTest::stopEndsTheRunAfterThePieceInHand() {
    QTemporaryDir in, out;
    const QString picture = writePicture(in.path(), "p.png", {300, 300});
    TestMainDlg dlg;
    dlg.show();
    addAndSelect(dlg, QStringList(QVector<QString>(150, picture).toList()));
    dlg.nextFolder = out.path();
    click(dlg, IdBrowseFolder);
    type(dlg, IdCutCount, "20");
    click(dlg, IdShowCutLines);
    auto* stop = control<QPushButton>(dlg, IdStop);
    QVERIFY(!stop->isVisible());
    click(dlg, IdStart);
    QVERIFY(dlg.isRunning());
    // In the start button's place while the run goes on.
    QVERIFY(stop->isVisible());
    QCOMPARE(stop->text(), QStringLiteral("停止"));
    QCOMPARE(stop->geometry(), control(dlg, IdStart)->geometry());
    keepShot(dlg, "running.png");
    auto* info = control<QListWidget>(dlg, IdInfoList);
    QTRY_VERIFY(info->count() > 3);
    QTest::mouseClick(stop, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(control(dlg, IdStart)->isEnabled(), 20000);
    QVERIFY(!stop->isVisible());
    QCOMPARE(control<QPushButton>(dlg, IdStart)->text(), QStringLiteral("开始分割"));
    QCOMPARE(info->item(info->count() - 1)->text(), QStringLiteral("任务结束"));
    QCOMPARE(info->item(info->count() - 2)->text(), QStringLiteral("已停止"));
    const QStringList written = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
    QVERIFY(written.size() < 150 * 21);
    QCOMPARE(written.size(), info->count() - 3);  // every piece reported, and no other file
    keepShot(dlg, "stopped.png");
}

void CutLayoutTest::refusalFocusesTheSetting() {
    QTemporaryDir out;
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.nextFolder = out.path();
    click(dlg, IdBrowseFolder);
    click(dlg, IdSmartCuts);
    type(dlg, IdTolerance, "300");
    QCOMPARE(startAndAnswer(dlg), QStringLiteral("请输入一个介于 0 和 255 之间的整数。"));
    QCOMPARE(dlg.focusWidget(), control(dlg, IdTolerance));
    QVERIFY(!dlg.isRunning());
}

void CutLayoutTest::overlapShadesSharedStripsAndIsCheckedAgainstThePictures() {
    QTemporaryDir in, out;
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QCOMPARE(control<QLineEdit>(dlg, IdOverlap)->text(), QStringLiteral("0"));
    addAndSelect(dlg, {writePicture(in.path(), "tall.png", {40, 90}), writePicture(in.path(), "low.png", {40, 30})});
    QTRY_VERIFY(!dlg.preview()->isLoading());
    click(dlg, IdShowCutLines);
    type(dlg, IdCutCount, "2");
    PreviewFrame* preview = dlg.preview();
    QVERIFY(preview->sharedStrips().isEmpty());
    // The lines stay on the cuts; the rows each band shares with the one before are shaded.
    type(dlg, IdOverlap, "4");
    QCOMPARE(preview->cutLines(), QList<QRect>({{0, 0, 40, 30}, {0, 30, 40, 30}, {0, 60, 40, 30}}));
    QCOMPARE(preview->sharedStrips(), QList<QRect>({{0, 26, 40, 4}, {0, 56, 40, 4}}));
    keepShot(*preview, "preview-overlap.png");

    // The low picture's pieces are 10 rows: 10 overlapping rows do not fit.
    dlg.nextFolder = out.path();
    click(dlg, IdBrowseFolder);
    type(dlg, IdOverlap, "10");
    QCOMPARE(startAndAnswer(dlg), QStringLiteral("重叠(像素)必须小于最小的一块!"));
    QCOMPARE(dlg.focusWidget(), control(dlg, IdOverlap));
    QVERIFY(!dlg.isRunning());
    type(dlg, IdOverlap, "9");
    QCOMPARE(startAndAnswer(dlg), QString());
    QTRY_VERIFY_WITH_TIMEOUT(control(dlg, IdStart)->isEnabled(), 20000);
    QCOMPARE(QImage(QDir(out.path()).filePath("0000101.jpg")).height(), 10 + 9);
}

// A listed picture whose pieces WebP cannot hold: a box names the piece, the
// limit and the setting that fits, and nothing starts; PNG has no such limit.
void CutLayoutTest::piecesPastTheFormatsLimitAreRefusedAtTheStart() {
    QTemporaryDir in, out;
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    addAndSelect(dlg, {writePicture(in.path(), "tall.png", {4, 16384})});
    QTRY_VERIFY(!dlg.preview()->isLoading());
    dlg.nextFolder = out.path();
    click(dlg, IdBrowseFolder);
    type(dlg, IdCutCount, "0");
    control<QComboBox>(dlg, IdFormat)->setCurrentIndex(6);  // WebP
    const QString said = startAndAnswer(dlg);
    QVERIFY2(said.startsWith(QStringLiteral("切出的图片块超过了输出格式能容纳的尺寸!\n")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("tall.png: a piece of 4 × 16384 pixels is larger than WebP holds (16383 "
                                          "pixels a side): --piece-height 16383 fits")),
             qPrintable(said));
    QVERIFY(!dlg.isRunning());
    QVERIFY(QDir(out.path()).isEmpty());
    control<QComboBox>(dlg, IdFormat)->setCurrentIndex(3);  // PNG
    QCOMPARE(startAndAnswer(dlg), QString());
    QTRY_VERIFY_WITH_TIMEOUT(control(dlg, IdStart)->isEnabled(), 20000);
    QVERIFY(QFileInfo::exists(QDir(out.path()).filePath("0000000.png")));
}

// No archive at first; CBZ gathers the run's pieces into one archive named
// after the first picture, and nothing else is left in the folder.
void CutLayoutTest::archiveChoiceGathersThePieces() {
    QTemporaryDir in, out;
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* archive = control<QComboBox>(dlg, IdArchive);
    QCOMPARE(archive->currentIndex(), 0);
    QCOMPARE(archive->count(), 3);
    QCOMPARE(archive->itemText(1), QStringLiteral("CBZ"));
    keepShot(dlg, "dialog-archive.png");
    addAndSelect(dlg, {writePicture(in.path(), "page1.png", {20, 30}), writePicture(in.path(), "page2.png", {20, 30})});
    dlg.nextFolder = out.path();
    click(dlg, IdBrowseFolder);
    archive->setCurrentIndex(1);
    QCOMPARE(startAndAnswer(dlg), QString());
    QTRY_VERIFY_WITH_TIMEOUT(control(dlg, IdStart)->isEnabled(), 20000);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"page1.cbz"}));
    QProcess unzip;
    unzip.start("unzip", {"-Z1", QDir(out.path()).filePath("page1.cbz")});
    QVERIFY(unzip.waitForFinished());
    QCOMPARE(QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
             QStringList({"0000000.jpg", "0000001.jpg", "0000100.jpg", "0000101.jpg", "ComicInfo.xml"}));
}

// "金字塔瓦片" makes each picture a pyramid instead of pieces: DeepZoom's
// tiles overlap by a pixel unless told otherwise; a refusal of the tile size
// puts the focus on its edit.
void CutLayoutTest::pyramidChoiceWritesTilesInPlaceOfPieces() {
    QTemporaryDir in, out;
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* kind = control<QComboBox>(dlg, IdPyramidKind);
    auto* tileSize = control<QLineEdit>(dlg, IdTileSize);
    QVERIFY(!kind->isEnabled());
    QVERIFY(!tileSize->isEnabled());
    QCOMPARE(control<QLineEdit>(dlg, IdOverlap)->text(), QStringLiteral("0"));
    addAndSelect(dlg, {writePicture(in.path(), "page1.png", {300, 200})});
    dlg.nextFolder = out.path();
    click(dlg, IdBrowseFolder);
    click(dlg, IdPyramid);
    QVERIFY(kind->isEnabled());
    QCOMPARE(control<QLineEdit>(dlg, IdOverlap)->text(), QStringLiteral("1"));
    keepShot(dlg, "dialog-pyramid.png");
    // The preview shows the top level's tiles: 254 wide, the last the rest.
    QTRY_VERIFY(!dlg.preview()->isLoading());
    click(dlg, IdShowCutLines);
    QCOMPARE(dlg.preview()->cutLines(), QList<QRect>({{0, 0, 254, 200}, {254, 0, 46, 200}}));
    tileSize->setText("8");
    QCOMPARE(startAndAnswer(dlg), QStringLiteral("请输入一个介于 16 和 8192 之间的整数。"));
    QCOMPARE(dlg.focusWidget(), tileSize);
    tileSize->setText("128");
    QCOMPARE(startAndAnswer(dlg), QString());
    QTRY_VERIFY_WITH_TIMEOUT(control(dlg, IdStart)->isEnabled(), 20000);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"00000.dzi", "00000_files"}));
    QFile dzi(QDir(out.path()).filePath("00000.dzi"));
    QVERIFY(dzi.open(QIODevice::ReadOnly));
    QVERIFY(dzi.readAll().contains("Format=\"jpg\" Overlap=\"1\" TileSize=\"128\""));
    // 300 × 200 in tiles of 128: the top level (9) has 3 × 2.
    QVERIFY(QFile::exists(QDir(out.path()).filePath("00000_files/9/2_1.jpg")));
    kind->setCurrentIndex(int(qelvar::PyramidKind::Xyz) - 1);
    QCOMPARE(control<QLineEdit>(dlg, IdOverlap)->text(), QStringLiteral("0"));
}

// "拼接后切割" reads the list as one picture, the narrower page setting the
// width: its pieces of a set height cross the join, named as the first
// picture, one line each. The preview still shows the picture selected.
void CutLayoutTest::joinCutsTheListAsOnePicture() {
    QTemporaryDir in, out;
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* join = control<QCheckBox>(dlg, IdJoin);
    QCOMPARE(join->text(), QStringLiteral("拼接后切割"));
    QVERIFY(!join->isChecked());
    addAndSelect(dlg, {writePicture(in.path(), "page1.png", {20, 30}), writePicture(in.path(), "page2.png", {40, 50})});
    QTRY_VERIFY(!dlg.preview()->isLoading());
    click(dlg, IdShowCutLines);
    click(dlg, IdPieceSize);
    type(dlg, IdPieceSizeValue, "40");
    click(dlg, IdJoin);
    QVERIFY(join->isChecked());
    QCOMPARE(dlg.preview()->cutLines(), QList<QRect>({{0, 0, 20, 30}}));
    keepShot(dlg, "dialog-join.png");
    dlg.nextFolder = out.path();
    click(dlg, IdBrowseFolder);
    control<QComboBox>(dlg, IdFormat)->setCurrentIndex(3);  // PNG: the pixels as they are
    QCOMPARE(startAndAnswer(dlg), QString());
    QTRY_VERIFY_WITH_TIMEOUT(control(dlg, IdStart)->isEnabled(), 20000);
    // 30 rows, then the second page shrunk to 20 × 25: 55 rows in two pieces.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList({"0000000.png", "0000001.png"}));
    const QImage first(QDir(out.path()).filePath("0000000.png"));
    QCOMPARE(first.size(), QSize(20, 40));
    QCOMPARE(first.pixelColor(3, 29), QColor(15, 145, 90));  // the first page's last row
    QCOMPARE(QImage(QDir(out.path()).filePath("0000001.png")).size(), QSize(20, 15));
    auto* info = control<QListWidget>(dlg, IdInfoList);
    QStringList lines;
    for (int i = 0; i < info->count(); ++i) lines << info->item(i)->text();
    QVERIFY(lines.size() >= 3);  // after the line that opens a run
    QCOMPARE(lines.mid(lines.size() - 3),
             QStringList({"转换第0张图片第1部份成功", "转换第0张图片第2部份成功", "任务结束"}));
}

void CutLayoutTest::boxesFollowTheFormatAndFitTheirTexts() {
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* keep = control<QCheckBox>(dlg, IdKeepMetadata);
    auto* gif = control<QCheckBox>(dlg, IdGifSingleFrame);
    QCOMPARE(keep->text(), QStringLiteral("保留EXIF信息"));
    QCOMPARE(gif->text(), QStringLiteral("GIF单帧(256色)"));
    for (QCheckBox* box : {keep, gif, control<QCheckBox>(dlg, IdLossless)}) {
        QVERIFY(!box->isChecked());
        QVERIFY(box->width() >= box->sizeHint().width());
        QVERIFY(box->parentWidget()->rect().contains(box->geometry()));
        for (QWidget* w : box->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY2(w == box || !w->isVisible() || !w->geometry().intersects(box->geometry()),
                     qPrintable(w->objectName()));
    }
    auto* formats = control<QComboBox>(dlg, IdFormat);
    const struct {
        int format;
        bool gifEnabled;
    } steps[] = {{0, false}, {2, true}, {3, false}, {2, true}, {6, false}};
    for (const auto& s : steps) {
        formats->setCurrentIndex(s.format);
        QCOMPARE(gif->isEnabled(), s.gifEnabled);
        QVERIFY(keep->isEnabled());
    }
}

void CutLayoutTest::boxesReachThePieces() {
    const QString photo = QStringLiteral(QELVAR_TEST_DATA_DIR "/metadata/photo.jpg");
    qelvar::kit::Picture piece;
    QVERIFY(cutOnce(photo, 0, {}, piece));
    QVERIFY(!piece.exif());
    QVERIFY(cutOnce(photo, 0, {IdKeepMetadata}, piece));
    QVERIFY(piece.exif());
    QVERIFY(piece.xmp());

    // A picture of a colour a pixel: tiles unless the box asks for one frame.
    QTemporaryDir in;
    QImage many(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) many.setPixelColor(x, y, QColor(x * 6, y * 8, 90));
    const QString file = QDir(in.path()).filePath("many.png");
    QVERIFY(many.save(file));
    QVERIFY(cutOnce(file, 2, {}, piece));
    QCOMPARE(piece.bpp(), 24);  // tiles of their own tables come back as RGB
    QVERIFY(cutOnce(file, 2, {IdGifSingleFrame}, piece));
    QCOMPARE(piece.bpp(), 8);  // one frame, one table of at most 256 colours
}

QTEST_MAIN(CutLayoutTest)
#include "CutLayoutTest.moc"
