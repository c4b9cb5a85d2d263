// Pictures reaching the list without the file dialog: files and folders
// dropped on it, and paths handed to the program. Both must list exactly what
// "+" would list for the same files.
#include "ui/CMainDlg.h"
#include "ui/ControlIds.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "MainDlgDriver.h"

using namespace qelvar::ui;

namespace {

QTableWidget* pictureList(const QWidget& dlg) { return dlg.findChild<QTableWidget*>(controlName(IdPictureList)); }

QStringList column(const QWidget& dlg, int c) {
    QStringList texts;
    const QTableWidget* list = pictureList(dlg);
    for (int row = 0; row < list->rowCount(); ++row) texts << list->item(row, c)->text();
    return texts;
}

QString countLabel(const QWidget& dlg) { return dlg.findChild<QLabel*>(controlName(IdPictureCount))->text(); }

QString writePicture(const QDir& dir, const QString& name, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = dir.filePath(name);
    if (!image.save(path)) qFatal("cannot write %s", qPrintable(path));
    return path;
}

QString writeText(const QDir& dir, const QString& name) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(file.fileName()));
    file.write("not a picture\n");
    return file.fileName();
}

std::unique_ptr<QMimeData> urlData(const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

QList<QUrl> fileUrls(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    return urls;
}

// A drag over the middle of the list, as the window system delivers it: it
// enters, and then either leaves again or is dropped. Returns the action the
// window took, or Qt::IgnoreAction when it refused the drag.
Qt::DropAction dragOver(CMainDlg& dlg, const QMimeData& data, Qt::DropActions actions, bool dropIt) {
    QWidget* viewport = pictureList(dlg)->viewport();
    const QPoint middle = viewport->rect().center();
    QDragEnterEvent enter(middle, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    if (!enter.isAccepted() || !dropIt) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(viewport, &leave);
        return enter.isAccepted() ? enter.dropAction() : Qt::IgnoreAction;
    }
    QDropEvent drop(QPointF(middle), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

// Drops the data on the list and waits until every dropped file has been
// decoded and listed or left out.
bool drop(CMainDlg& dlg, const QMimeData& data) {
    const Qt::DropAction taken = dragOver(dlg, data, Qt::CopyAction | Qt::MoveAction, true);
    return QTest::qWaitFor([&] { return !dlg.isAddingPictures(); }) && taken == Qt::CopyAction;
}

}  // namespace

class DropAndArgumentsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    void dragIsTakenAsCopyOfLocalFilesOnly_data();
    void dragIsTakenAsCopyOfLocalFilesOnly();
    void dropAddsFilesAndFolderPicturesInOrder();
    void droppedTreeIsCutFolderByFolder();
    void dropListsWhatPlusLists();
    void chapterArchiveIsListedAsItsPagesAndCutIntoItsFolder();
    void argumentsAddRelativeAndAbsolutePaths();
    void todaysFormatsComeInUprightByDropAndArguments();

private:
    QTemporaryDir m_dir;
};

void DropAndArgumentsTest::dragIsTakenAsCopyOfLocalFilesOnly_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<int>("actions");
    QTest::addColumn<int>("taken");
    const QList<QUrl> local = {QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))};
    QTest::newRow("local file, copy or move offered")
        << local << int(Qt::CopyAction | Qt::MoveAction) << int(Qt::CopyAction);
    QTest::newRow("local file, only move offered") << local << int(Qt::MoveAction) << int(Qt::IgnoreAction);
    QTest::newRow("web address") << QList<QUrl>{QUrl(QStringLiteral("https://example.com/a.png"))}
                                 << int(Qt::CopyAction) << int(Qt::IgnoreAction);
    QTest::newRow("no urls") << QList<QUrl>{} << int(Qt::CopyAction) << int(Qt::IgnoreAction);
    QTest::newRow("web and local") << QList<QUrl>{QUrl(QStringLiteral("https://example.com/a.png")), local[0]}
                                   << int(Qt::CopyAction) << int(Qt::CopyAction);
}

// A move would let the source delete the files the list has just taken, so
// the list only ever copies, and only takes what is on this machine.
void DropAndArgumentsTest::dragIsTakenAsCopyOfLocalFilesOnly() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(int, actions);
    QFETCH(int, taken);
    TestMainDlg dlg;
    const auto data = urlData(urls);
    QCOMPARE(int(dragOver(dlg, *data, Qt::DropActions(actions), false)), taken);
}

void DropAndArgumentsTest::dropAddsFilesAndFolderPicturesInOrder() {
    QDir dir(m_dir.path());
    QVERIFY(dir.mkpath("scans/inner"));
    QDir scans(dir.filePath("scans"));
    // Written out of name order, so the listing order must come from the names.
    const QString scanC = writePicture(scans, "c.png", {3, 9});
    const QString scanA = writePicture(scans, "a.jpg", {8, 2});
    writeText(scans, "b.txt");
    const QString scanD = writePicture(scans, "d.bmp", {5, 5});
    const QString deeper = writePicture(QDir(scans.filePath("inner")), "deeper.png", {7, 7});
    const QString single = writePicture(dir, "single.png", {6, 4});
    const QString notes = writeText(dir, "notes.txt");

    TestMainDlg dlg;
    dlg.show();
    const auto data =
        urlData(fileUrls({single, notes, scans.path()}) << QUrl(QStringLiteral("https://example.com/x.png")));
    QVERIFY(drop(dlg, *data));
    // A folder's own pictures first, then those of its subfolders.
    QCOMPARE(column(dlg, 2), QStringList({single, scanA, scanC, scanD, deeper}));
    QCOMPARE(column(dlg, 1), QStringList({"6*4", "8*2", "3*9", "5*5", "7*7"}));
    QCOMPARE(column(dlg, 0), QStringList({"0", "1", "2", "3", "4"}));
    QCOMPARE(countLabel(dlg), QStringLiteral("图片总数:5"));

    // A second drop goes on numbering from the last row, as "+" does; a
    // folder without pictures adds nothing and leaves the count as it is.
    QVERIFY(dir.mkpath("empty"));
    QVERIFY(drop(dlg, *urlData(fileUrls({dir.filePath("empty"), scanA}))));
    QCOMPARE(column(dlg, 0), QStringList({"0", "1", "2", "3", "4", "5"}));
    QCOMPARE(column(dlg, 2).last(), scanA);
    QCOMPARE(countLabel(dlg), QStringLiteral("图片总数:6"));
}

// Each folder of a dropped tree is a batch: its pieces go to the same folder
// under the destination, its pictures numbered from 0 again in natural order.
void DropAndArgumentsTest::droppedTreeIsCutFolderByFolder() {
    QDir dir(m_dir.path());
    QVERIFY(dir.mkpath("book/ch2") && dir.mkpath("book/ch10") && dir.mkpath("out"));
    for (const char* chapter : {"book/ch2", "book/ch10"}) {
        const QDir folder(dir.filePath(QString::fromUtf8(chapter)));
        writePicture(folder, "p10.png", {4, 6});
        writePicture(folder, "p1.png", {4, 2});
        writePicture(folder, "p2.png", {4, 4});
    }
    const QString cover = writePicture(QDir(dir.filePath("book")), "cover.png", {4, 8});
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(drop(dlg, *urlData(fileUrls({dir.filePath("book")}))));
    const QString ch2 = dir.filePath("book/ch2/"), ch10 = dir.filePath("book/ch10/");
    QCOMPARE(column(dlg, 2), QStringList({cover, ch2 + "p1.png", ch2 + "p2.png", ch2 + "p10.png", ch10 + "p1.png",
                                          ch10 + "p2.png", ch10 + "p10.png"}));
    dlg.nextFolder = dir.filePath("out");
    dlg.BrowseFolder();
    dlg.StartRun();
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.isRunning(), 20000);
    // Two bands of each: half the height of the picture numbered so.
    const struct {
        const char* piece;
        int height;
    } pieces[] = {{"0000001.jpg", 4},     {"ch2/0000001.jpg", 1},  {"ch2/0000101.jpg", 2},
                  {"ch2/0000201.jpg", 3}, {"ch10/0000000.jpg", 1}, {"ch10/0000201.jpg", 3}};
    for (const auto& p : pieces)
        QCOMPARE(QImage(dir.filePath(QStringLiteral("out/") + QString::fromUtf8(p.piece))).height(), p.height);
    QCOMPARE(QDir(dir.filePath("out/ch10")).entryList(QDir::Files).size(), 6);
}

void DropAndArgumentsTest::dropListsWhatPlusLists() {
    QDir dir(m_dir.path());
    const QStringList files = {writePicture(dir, "p1.png", {4, 3}), writeText(dir, "p2.txt"),
                               writePicture(dir, "p3.jpg", {2, 9}), dir.filePath("gone.png")};
    TestMainDlg byPlus;
    byPlus.nextFiles = files;
    byPlus.AddPictures();
    QTRY_VERIFY(!byPlus.isAddingPictures());
    TestMainDlg byDrop;
    QVERIFY(drop(byDrop, *urlData(fileUrls(files))));
    for (int c = 0; c < 3; ++c) QCOMPARE(column(byDrop, c), column(byPlus, c));
    QCOMPARE(pictureList(byDrop)->rowCount(), 2);
}

// A comic archive dropped or added by "+" is a chapter: its pages in natural
// order, each row naming its entry, a batch named after the archive.
void DropAndArgumentsTest::chapterArchiveIsListedAsItsPagesAndCutIntoItsFolder() {
    QDir dir(m_dir.path());
    QVERIFY(dir.mkpath("pages") && dir.mkpath("out"));
    const QDir pages(dir.filePath("pages"));
    writePicture(pages, "p10.png", {4, 6});
    writePicture(pages, "p2.png", {4, 2});
    writeText(pages, "credits.txt");
    QProcess zip;
    zip.setWorkingDirectory(pages.path());
    zip.start("zip", {"-q", dir.filePath("ch1.cbz"), "p10.png", "p2.png", "credits.txt"});
    QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);
    const QString archive = dir.filePath("ch1.cbz");
    const QStringList rows = {archive + "/p2.png", archive + "/p10.png"};

    TestMainDlg byPlus;
    byPlus.nextFiles = {archive};
    byPlus.AddPictures();
    QTRY_VERIFY(!byPlus.isAddingPictures());
    QCOMPARE(column(byPlus, 2), rows);
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(drop(dlg, *urlData(fileUrls({archive}))));
    QCOMPARE(column(dlg, 2), rows);
    dlg.nextFolder = dir.filePath("out");
    dlg.BrowseFolder();
    dlg.StartRun();
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.isRunning(), 20000);
    QCOMPARE(QDir(dir.filePath("out/ch1")).entryList(QDir::Files),
             QStringList({"0000000.jpg", "0000001.jpg", "0000100.jpg", "0000101.jpg"}));
    QCOMPARE(QImage(dir.filePath("out/ch1/0000101.jpg")).height(), 3);
}

// Paths on the command line may be relative to the folder the program was
// started in; the list shows them in full, as the file dialog would.
void DropAndArgumentsTest::argumentsAddRelativeAndAbsolutePaths() {
    QDir dir(m_dir.path());
    QVERIFY(dir.mkpath("sub"));
    const QString inSub = writePicture(QDir(dir.filePath("sub")), "rel.png", {10, 20});
    const QString absolute = writePicture(dir, "abs.bmp", {1, 1});
    const QString folderPicture = writePicture(QDir(dir.filePath("sub")), "z.png", {2, 2});
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));

    TestMainDlg dlg;
    dlg.AddPictureFiles(
        {QStringLiteral("sub/../sub/rel.png"), absolute, QStringLiteral("no-such.png"), QStringLiteral("sub")});
    QDir::setCurrent(previous);
    QTRY_VERIFY(!dlg.isAddingPictures());
    QCOMPARE(column(dlg, 2), QStringList({inSub, absolute, inSub, folderPicture}));
    QCOMPARE(column(dlg, 1), QStringList({"10*20", "1*1", "10*20", "2*2"}));
    QCOMPARE(countLabel(dlg), QStringLiteral("图片总数:4"));
}

// Phone and web pictures: listed with the size they are shown at (the AVIF
// fixture is turned a quarter, so its sides swap), whichever way they come.
void DropAndArgumentsTest::todaysFormatsComeInUprightByDropAndArguments() {
    const QDir data(QStringLiteral(QELVAR_TEST_DATA_DIR));
    QStringList files;
    for (const char* name : {"webp/animated.webp", "avif/turned-mirrored.avif", "heif/lossy.heic", "jxl/lossy.jxl"})
        files << data.filePath(QString::fromUtf8(name));
    const QStringList sizes = {"37*23", "23*37", "37*23", "37*23"};

    TestMainDlg byArguments;
    byArguments.AddPictureFiles(files);
    QTRY_VERIFY(!byArguments.isAddingPictures());
    QCOMPARE(column(byArguments, 2), files);
    QCOMPARE(column(byArguments, 1), sizes);

    TestMainDlg byDrop;
    QVERIFY(drop(byDrop, *urlData(fileUrls(files))));
    QTRY_VERIFY(!byDrop.isAddingPictures());
    QCOMPARE(column(byDrop, 1), sizes);
}

QTEST_MAIN(DropAndArgumentsTest)
#include "DropAndArgumentsTest.moc"
