// Cut lines placed by hand: the mouse on the preview and in the larger view,
// what the list and the run make of the lines, and the cuts file.
#include "engine/kit/Io.h"
#include "engine/plan/CutsFile.h"
#include "ui/CutLineEditor.h"
#include "ui/CutLineMouse.h"
#include "ui/CutLineZoomDlg.h"
#include "ui/HandCuts.h"
#include "ui/PictureList.h"
#include "ui/PreviewFrame.h"
#include "ui/ZoomedPicture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "MainDlgDriver.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace qelvar::ui;
using Lines = std::vector<std::int64_t>;

namespace {

// Busy rows of dark and light columns, with plain white rows [gutterFrom, gutterTo).
QString writeGutterPicture(const QDir& dir, const QString& name, QSize size, int gutterFrom, int gutterTo) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(
                x, y,
                y >= gutterFrom && y < gutterTo ? QColor(Qt::white) : QColor::fromRgb(x / 3 % 2 * 200, 40, y % 7 * 30));
    const QString path = dir.filePath(name);
    if (!image.save(path)) qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A PNG of plain rows too tall to hold whole, written as its rows come.
QString writeTallPng(const QDir& dir, const QString& name, QSize size) {
    std::vector<std::uint8_t> row(3 * std::size_t(size.width()));
    return writeRowsAsPng(dir, name, size, [&row](int y) {
        std::memset(row.data(), y / 1000 % 2 ? 220 : 30, row.size());
        return row.data();
    });
}

void select(const TestMainDlg& dlg, int row) {
    auto* list = control<QTableWidget>(dlg, IdPictureList);
    list->selectionModel()->select(list->model()->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

CutLineEditor& editor(const TestMainDlg& dlg) { return dlg.handCuts()->editor(); }

// The point of the preview over row `y` of a picture `height` rows tall.
QPoint overRow(const TestMainDlg& dlg, std::int64_t y, std::int64_t height) {
    const PreviewFrame* preview = dlg.preview();
    return QPoint(preview->width() / 2, int(std::lround(double(y) * preview->height() / double(height))));
}

// The row the preview's pixel at `frameY` stands for, as a click there places it.
std::int64_t rowAt(const TestMainDlg& dlg, int frameY, std::int64_t height) {
    return std::llround(double(frameY) * double(height) / dlg.preview()->height());
}

// The pieces a run of the window writes into `folder`, as their sizes in order.
QList<QSize> runAndReadPieces(TestMainDlg& dlg, const QString& folder) {
    dlg.nextFolder = folder;
    click(dlg, IdBrowseFolder);
    control<QComboBox>(dlg, IdFormat)->setCurrentIndex(3);  // PNG, so sizes are exact
    click(dlg, IdStart);
    if (!QTest::qWaitFor([&] { return !dlg.isRunning(); }, 20000)) return {};
    QList<QSize> sizes;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) sizes << QImage(dir.filePath(name)).size();
    return sizes;
}

void drag(QWidget* on, QPoint from, QPoint to) {
    QTest::mousePress(on, Qt::LeftButton, {}, from);
    // Offscreen, a move carries its buttons only as a mouse event made by hand.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), on->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(on, &move);
    QTest::mouseRelease(on, Qt::LeftButton, {}, to);
}

}  // namespace

class HandCutsTest : public QObject {
    Q_OBJECT
private slots:
    void clicksAddDragsMoveAndRemoveLines();
    void firstDragTakesTheDrawnLinesAsThePicturesOwn();
    void linesSnapToPlainRowsWithSmartCuts();
    void linesSnapToBlockLinesWhenCutLosslessly();
    void columnsTakeTheLinesWhenCuttingIntoColumns();
    void linesStayWithTheirRowAndCutTheRun();
    void exportedLinesAreImportedBack();
    void doubleClickOpensTheLargerView();
};

void HandCutsTest::clicksAddDragsMoveAndRemoveLines() {
    QTemporaryDir in;
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    addPictures(dlg, {writePicture(in.path(), "a.png", {40, 600}, Qt::darkGreen)});
    select(dlg, 0);
    QTRY_VERIFY(!dlg.preview()->isLoading());
    auto* clear = control<QPushButton>(dlg, IdClearCuts);
    QVERIFY(!clear->isEnabled());
    QVERIFY(cell(dlg, 0, 0) == "0" && control<QTableWidget>(dlg, IdPictureList)->item(0, 0)->icon().isNull());

    // A click adds a line at its row: the picture's own, marked in the list.
    const QPoint first = overRow(dlg, 200, 600);
    QTest::mouseClick(dlg.preview(), Qt::LeftButton, {}, first);
    const std::int64_t y1 = rowAt(dlg, first.y(), 600);
    QCOMPARE(editor(dlg).lines(), Lines{y1});
    QVERIFY(editor(dlg).hasOwnLines());
    QVERIFY(!control<QTableWidget>(dlg, IdPictureList)->item(0, 0)->icon().isNull());
    QVERIFY(clear->isEnabled());
    QCOMPARE(dlg.preview()->cutLines().size(), 2);  // drawn though the settings' lines are not asked for
    QCOMPARE(dlg.preview()->cutLines()[0].height(), int(y1));

    const QPoint second = overRow(dlg, 450, 600);
    QTest::mouseClick(dlg.preview(), Qt::LeftButton, {}, second);
    const std::int64_t y2 = rowAt(dlg, second.y(), 600);
    QCOMPARE(editor(dlg).lines(), (Lines{y1, y2}));

    // The pointer says where a line can be taken.
    QTest::mouseMove(dlg.preview(), first);
    QCOMPARE(dlg.preview()->cursor().shape(), Qt::SplitVCursor);
    QTest::mouseMove(dlg.preview(), overRow(dlg, 330, 600));
    QCOMPARE(dlg.preview()->cursor().shape(), Qt::CrossCursor);

    // A drag moves the line under the pointer; the sizes show while it goes.
    const QPoint moved = overRow(dlg, 100, 600);
    QTest::mousePress(dlg.preview(), Qt::LeftButton, {}, first);
    QMouseEvent move(QEvent::MouseMove, QPointF(moved), dlg.preview()->mapToGlobal(QPointF(moved)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dlg.preview(), &move);
    QVERIFY(editor(dlg).dragging());
    QTest::mouseRelease(dlg.preview(), Qt::LeftButton, {}, moved);
    QVERIFY(!editor(dlg).dragging());
    const std::int64_t y0 = rowAt(dlg, moved.y(), 600);
    QCOMPARE(editor(dlg).lines(), (Lines{y0, y2}));
    QCOMPARE(editor(dlg).selected(), 0);

    // Delete takes the selected line away, a right click the one under the pointer.
    QTest::keyClick(dlg.preview(), Qt::Key_Delete);
    QCOMPARE(editor(dlg).lines(), Lines{y2});
    QTest::mouseClick(dlg.preview(), Qt::RightButton, {}, second);
    QVERIFY(!editor(dlg).hasOwnLines());  // none left: the settings cut it again
    QVERIFY(control<QTableWidget>(dlg, IdPictureList)->item(0, 0)->icon().isNull());

    // "清除分割线" gives the picture back to the settings.
    QTest::mouseClick(dlg.preview(), Qt::LeftButton, {}, first);
    QVERIFY(editor(dlg).hasOwnLines());
    click(dlg, IdClearCuts);
    QVERIFY(!editor(dlg).hasOwnLines());
    QVERIFY(dlg.preview()->cutLines().isEmpty());
    QVERIFY(!clear->isEnabled());
}

void HandCutsTest::firstDragTakesTheDrawnLinesAsThePicturesOwn() {
    QTemporaryDir in;
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    addPictures(dlg, {writePicture(in.path(), "a.png", {40, 600}, Qt::darkGreen)});
    type(dlg, IdCutCount, "2");
    click(dlg, IdShowCutLines);
    select(dlg, 0);
    QTRY_VERIFY(!dlg.preview()->isLoading());
    QCOMPARE(editor(dlg).lines(), (Lines{200, 400}));
    QVERIFY(!editor(dlg).hasOwnLines());

    // Taking a drawn line without moving it changes nothing.
    QTest::mouseClick(dlg.preview(), Qt::LeftButton, {}, overRow(dlg, 400, 600));
    QVERIFY(!editor(dlg).hasOwnLines());
    QCOMPARE(editor(dlg).selected(), 1);

    const QPoint to = overRow(dlg, 500, 600);
    drag(dlg.preview(), overRow(dlg, 400, 600), to);
    QCOMPARE(editor(dlg).lines(), (Lines{200, rowAt(dlg, to.y(), 600)}));
    QVERIFY(editor(dlg).hasOwnLines());
    // The cut count no longer moves them.
    type(dlg, IdCutCount, "5");
    QCOMPARE(editor(dlg).lines(), (Lines{200, rowAt(dlg, to.y(), 600)}));
    QCOMPARE(dlg.preview()->cutLines().size(), 3);
}

void HandCutsTest::linesSnapToPlainRowsWithSmartCuts() {
    QTemporaryDir in;
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    addPictures(dlg, {writeGutterPicture(in.path(), "g.png", {60, 600}, 300, 320)});
    select(dlg, 0);
    QTRY_VERIFY(!dlg.preview()->isLoading());
    // Without smart cuts a line stays where it is placed.
    const QPoint near = overRow(dlg, 292, 600);
    QTest::mouseClick(dlg.preview(), Qt::LeftButton, {}, near);
    QCOMPARE(editor(dlg).lines(), Lines{rowAt(dlg, near.y(), 600)});
    click(dlg, IdClearCuts);

    click(dlg, IdSmartCuts);
    QTest::mouseClick(dlg.preview(), Qt::LeftButton, {}, near);
    // Into the gutter, with plain rows on both sides of the cut.
    QCOMPARE(editor(dlg).lines(), Lines{301});
    // Dragged far from any plain row, it goes where it is dragged.
    const QPoint far = overRow(dlg, 120, 600);
    drag(dlg.preview(), overRow(dlg, 301, 600), far);
    QCOMPARE(editor(dlg).lines(), Lines{rowAt(dlg, far.y(), 600)});
}

void HandCutsTest::linesSnapToBlockLinesWhenCutLosslessly() {
    QTemporaryDir in;
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    addPictures(dlg, {writePicture(in.path(), "p.jpg", {64, 600}, Qt::darkCyan)});
    click(dlg, IdLossless);
    select(dlg, 0);
    QTRY_VERIFY(!dlg.preview()->isLoading());
    // A row no block line falls on.
    int frameY = overRow(dlg, 203, 600).y();
    while (rowAt(dlg, frameY, 600) % 8 == 0) ++frameY;
    const std::int64_t placed = rowAt(dlg, frameY, 600);
    QTest::mouseClick(dlg.preview(), Qt::LeftButton, {}, QPoint(10, frameY));
    const Lines lines = editor(dlg).lines();
    QCOMPARE(lines.size(), std::size_t(1));
    QVERIFY2(lines[0] % 8 == 0 && std::abs(lines[0] - placed) <= 8, qPrintable(QString::number(lines[0])));
}

void HandCutsTest::columnsTakeTheLinesWhenCuttingIntoColumns() {
    QTemporaryDir in, out;
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    addPictures(dlg, {writePicture(in.path(), "w.png", {500, 50}, Qt::darkBlue)});
    click(dlg, IdVertical);
    select(dlg, 0);
    QTRY_VERIFY(!dlg.preview()->isLoading());
    const int x = dlg.preview()->width() * 3 / 10;
    QTest::mouseClick(dlg.preview(), Qt::LeftButton, {}, QPoint(x, dlg.preview()->height() / 2));
    const std::int64_t at = std::llround(double(x) * 500 / dlg.preview()->width());
    QCOMPARE(editor(dlg).lines(), Lines{at});
    QTest::mouseMove(dlg.preview(), QPoint(x, 5));
    QCOMPARE(dlg.preview()->cursor().shape(), Qt::SplitHCursor);
    QCOMPARE(runAndReadPieces(dlg, out.path()), (QList<QSize>{QSize(int(at), 50), QSize(500 - int(at), 50)}));
}

void HandCutsTest::linesStayWithTheirRowAndCutTheRun() {
    QTemporaryDir in, out;
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    addPictures(dlg, {writePicture(in.path(), "a.png", {30, 90}, Qt::red),
                      writePicture(in.path(), "b.png", {40, 400}, Qt::green),
                      writePicture(in.path(), "c.png", {20, 80}, Qt::blue)});
    select(dlg, 1);
    QTRY_VERIFY(!dlg.preview()->isLoading());
    const QPoint at = overRow(dlg, 100, 400), then = overRow(dlg, 250, 400);
    QTest::mouseClick(dlg.preview(), Qt::LeftButton, {}, at);
    QTest::mouseClick(dlg.preview(), Qt::LeftButton, {}, then);
    const Lines own{rowAt(dlg, at.y(), 400), rowAt(dlg, then.y(), 400)};
    QCOMPARE(editor(dlg).lines(), own);

    // Another row goes: the lines go on with theirs.
    select(dlg, 0);
    click(dlg, IdRemovePicture);
    QCOMPARE(cell(dlg, 0, 2), in.filePath("b.png"));
    auto* list = dynamic_cast<qelvar::LivePictureList*>(dlg.findChild<PictureList*>());
    QVERIFY(list);
    QCOMPARE(list->rowCuts(0), own);
    QVERIFY(list->rowCuts(1).empty());

    // The run cuts that picture at its lines, the others by the settings,
    // and the lines are still there afterwards.
    type(dlg, IdCutCount, "1");
    QCOMPARE(runAndReadPieces(dlg, out.path()),
             (QList<QSize>{QSize(40, int(own[0])), QSize(40, int(own[1] - own[0])), QSize(40, 400 - int(own[1])),
                           QSize(20, 40), QSize(20, 40)}));
    QCOMPARE(list->rowCuts(0), own);

    // Removed, its row forgets them: added again, it is the settings' once more.
    select(dlg, 0);
    click(dlg, IdRemovePicture);
    addPictures(dlg, {in.filePath("b.png")});
    QVERIFY(list->rowCuts(1).empty());
}

void HandCutsTest::exportedLinesAreImportedBack() {
    QTemporaryDir in;
    const QString a = writePicture(in.path(), "a.png", {30, 300}, Qt::red);
    const QString b = writePicture(in.path(), "b.png", {30, 300}, Qt::green);
    const QString file = in.filePath("cuts.txt");
    {
        TestMainDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        addPictures(dlg, {a, b});
        BoxAnswerer boxes;
        dlg.handCuts()->chooseFile = [&](bool save) { return save ? file : QString(); };
        click(dlg, IdExportCuts);  // nothing to write yet
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QVERIFY(!QFile::exists(file));
        select(dlg, 1);
        QTRY_VERIFY(!dlg.preview()->isLoading());
        QTest::mouseClick(dlg.preview(), Qt::LeftButton, {}, overRow(dlg, 100, 300));
        QTest::mouseClick(dlg.preview(), Qt::LeftButton, {}, overRow(dlg, 200, 300));
        click(dlg, IdExportCuts);
        QCOMPARE(boxes.boxes.size(), 1);
    }
    const qelvar::CutsFileContents read = qelvar::ReadCutsFile(file.toStdString());
    QVERIFY(read.errors.empty());
    QCOMPARE(read.entries.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(read.entries[0].path), b);

    // Another window, the pictures in another order, one more in the file
    // that the list does not hold, and a bad line.
    QFile more(file);
    QVERIFY(more.open(QIODevice::Append));
    more.write("gone.png\t5\nb.png\tten\n");
    more.close();
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    addPictures(dlg, {b, a});
    BoxAnswerer boxes;
    dlg.handCuts()->chooseFile = [&](bool save) { return save ? QString() : file; };
    click(dlg, IdImportCuts);
    auto* list = dynamic_cast<qelvar::LivePictureList*>(dlg.findChild<PictureList*>());
    QCOMPARE(list->rowCuts(0), read.entries[0].lines);
    QVERIFY(list->rowCuts(1).empty());
    QVERIFY(!control<QTableWidget>(dlg, IdPictureList)->item(0, 0)->icon().isNull());
    // The bad lines are told, by their line numbers.
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QVERIFY2(boxes.boxes[0].text.contains(":3:") && boxes.boxes[0].text.contains(":4:"),
             qPrintable(boxes.boxes[0].text));
}

void HandCutsTest::doubleClickOpensTheLargerView() {
    QTemporaryDir in;
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Far too tall for the frame, and too large to hold whole.
    addPictures(dlg, {writeTallPng(in.path(), "tall.png", {800, 60000})});
    select(dlg, 0);
    QTRY_VERIFY(!dlg.preview()->isLoading());
    const QPoint middle(dlg.preview()->width() / 2, dlg.preview()->height() / 2);
    QTest::mouseDClick(dlg.preview(), Qt::LeftButton, {}, middle);
    // The double click's first press placed no line.
    QVERIFY(!editor(dlg).hasOwnLines());
    CutLineZoomDlg* zoom = dlg.handCuts()->zoomView();
    QVERIFY(zoom && zoom->isVisible());
    ZoomedPicture& view = zoom->picture();
    QCOMPARE(view.scale(), 1.0);
    QTRY_VERIFY_WITH_TIMEOUT(!view.isLoading() && !view.heldPart().isEmpty(), 20000);
    // Full-size rows around the place clicked, never the whole picture.
    QCOMPARE(view.heldLevel(), QSize(800, 60000));
    const QRectF shown(view.toPicture(QPointF(0, 0)), view.toPicture(QPointF(view.viewport()->rect().bottomRight())));
    QVERIFY(view.heldPart().contains(shown.toAlignedRect() & QRect(0, 0, 800, 60000)));
    QVERIFY(qint64(view.heldPart().width()) * view.heldPart().height() * 3 <= qint64(32) << 20);
    QVERIFY(std::abs(shown.center().y() - 30000) < 2);

    // The same clicks place lines there, to the row.
    const QPoint at(100, 37);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
    const std::int64_t row = std::llround(view.toPicture(QPointF(at)).y());
    QCOMPARE(editor(dlg).lines(), Lines{row});
    QCOMPARE(dlg.preview()->cutLines().size(), 2);
    const QPoint lower(100, 237);
    drag(view.viewport(), at, lower);
    QCOMPARE(editor(dlg).lines(), Lines{std::llround(view.toPicture(QPointF(lower)).y())});
    QTest::keyClick(&view, Qt::Key_Delete);
    QVERIFY(!editor(dlg).hasOwnLines());

    // Zoomed out with the keys, the rows come shrunk; back at full size with "1".
    QTest::keyClick(&view, Qt::Key_0);
    QVERIFY(view.scale() < 0.05);
    QTest::keyClick(&view, Qt::Key_1);
    QCOMPARE(view.scale(), 1.0);
    zoom->close();
}

QTEST_MAIN(HandCutsTest)
#include "HandCutsTest.moc"
