// What the window tells about a run and around it: the bar's count, the
// summary line, failures in red with their reasons, files that could not be
// added, controls that do not apply, the keys, and leaving during a run.
#include "ui/CHelpDlg.h"
#include "ui/CHyperLink.h"
#include "ui/RunSummary.h"
#include "ui/Translations.h"

#include "MainDlgDriver.h"

#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTranslator>
#include <QTemporaryDir>

using namespace qelvar::ui;

namespace {

QString summaryText(const QWidget& dlg) { return control<QLabel>(dlg, IdRunSummary)->text(); }

void chooseFolder(TestMainDlg& dlg, const QString& folder) {
    dlg.nextFolder = folder;
    click(dlg, IdBrowseFolder);
}

void runToTheEnd(TestMainDlg& dlg) {
    click(dlg, IdStart);
    QTRY_VERIFY_WITH_TIMEOUT(control(dlg, IdStart)->isEnabled(), 20000);
}

}  // namespace

class RunOutcomeTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    void runEndsWithItsSummary_data();
    void runEndsWithItsSummary();
    void stoppedRunStaysWhereItStopped();
    void unreadableFilesAreNamed();
    void gridAndPieceSizeDisableWhatTheyReplace();
    void keys();
    void leavingDuringARunAsksFirst();
    void existingFilesAreReplacedOnlyWhenAsked_data();
    void existingFilesAreReplacedOnlyWhenAsked();

private:
    QTemporaryDir m_dir;
};

void RunOutcomeTest::runEndsWithItsSummary_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("lines");  // the thread's line, a failure, a piece, the last
    QTest::addColumn<QString>("summary");
    QTest::newRow("Chinese") << "zh_CN"
                             << QStringList{"创建线程成功!ID=", "转换第ID:0张图片失败", "转换第1张图片第1部份成功",
                                            "任务结束"}
                             << "2 张图片，2 个文件已保存，1 个失败";
    QTest::newRow("English") << "en_US"
                             << QStringList{"Thread started! ID=", "Could not convert picture 0",
                                            "Picture 1, piece 1 saved", "Finished"}
                             << "2 pictures, 2 files saved, 1 failed";
}

// Two pictures, one gone before the run: the bar counts pictures, the
// summary counts what was saved and what failed, the failure is red and its
// reason shows when it is selected; the folder opens from the summary.
void RunOutcomeTest::runEndsWithItsSummary() {
    QFETCH(QString, locale);
    QFETCH(QStringList, lines);
    QFETCH(QString, summary);
    std::unique_ptr<QTranslator> translator(InstallTranslations(QLocale(locale)));
    const QDir dir(m_dir.path());
    const QString gone = writePicture(dir, "gone.png", {10, 20}, Qt::red);
    const QString stays = writePicture(dir, "stays.png", {10, 20}, Qt::red);
    QDir out(m_dir.filePath("out-" + locale));  // a folder of each run's own: nothing to replace
    QVERIFY(QDir().mkpath(out.path()));
    TestMainDlg dlg;
    addPictures(dlg, {gone, stays});
    QVERIFY(QFile::remove(gone));
    chooseFolder(dlg, out.path());
    auto* openFolder = control<QPushButton>(dlg, IdOpenFolder);
    QVERIFY(openFolder->isHidden());  // no run yet
    runToTheEnd(dlg);

    auto* bar = control<QProgressBar>(dlg, IdProgress);
    QVERIFY(bar->isTextVisible());
    QCOMPARE(bar->text(), QStringLiteral("2 / 2"));
    QCOMPARE(summaryText(dlg), summary);
    QVERIFY(!openFolder->isHidden());

    auto* info = control<QListWidget>(dlg, IdInfoList);
    QCOMPARE(info->count(), 5);
    QVERIFY2(info->item(0)->text().startsWith(lines[0]), qPrintable(info->item(0)->text()));
    QCOMPARE(info->item(1)->text(), lines[1]);
    QCOMPARE(info->item(2)->text(), lines[2]);
    QCOMPARE(info->item(4)->text(), lines[3]);
    QCOMPARE(info->item(1)->foreground().color(), QColor(Qt::red));
    QCOMPARE(info->item(2)->foreground().color(), info->item(3)->foreground().color());  // others as ever
    info->setCurrentRow(1);
    QVERIFY(summaryText(dlg).startsWith(gone + '\n'));
    QVERIFY2(summaryText(dlg).contains("No such file"), qPrintable(summaryText(dlg)));
    QCOMPARE(summaryText(dlg), info->item(1)->toolTip());
    info->setCurrentRow(2);
    QCOMPARE(summaryText(dlg), summary);

    QList<QUrl> opened;
    const LinkDesktop saved = CHyperLink::s_desktop;
    CHyperLink::s_desktop.openUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    click(dlg, IdOpenFolder);
    CHyperLink::s_desktop = saved;
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(out.path())});

    // The next run starts from a blank summary (once its files may be replaced).
    BoxAnswerer boxes;
    click(dlg, IdStart);
    QVERIFY(openFolder->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(control(dlg, IdStart)->isEnabled(), 20000);
}

// Stopped from the keep-name box of the first of three pictures: the bar
// stays at one, "已停止" stands before "任务结束", and the summary counts the one.
void RunOutcomeTest::stoppedRunStaysWhereItStopped() {
    const QDir dir(m_dir.path());
    QStringList files;
    for (const char* name : {"s1.png", "s2.png", "s3.png"}) files << writePicture(dir, name, {8, 8}, Qt::blue);
    QDir out(m_dir.filePath("stopOut"));
    QVERIFY(QDir().mkpath(out.path()));
    TestMainDlg dlg;
    addPictures(dlg, files);
    chooseFolder(dlg, out.path());
    control<QLineEdit>(dlg, IdCutCount)->setText("0");
    control<QRadioButton>(dlg, IdKeepName)->setEnabled(true);
    QTest::mouseClick(control(dlg, IdKeepName), Qt::LeftButton);
    BoxAnswerer boxes;
    boxes.onBox = [&](QMessageBox&) { click(dlg, IdStop); };
    runToTheEnd(dlg);

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(infoLines(dlg).mid(1), QStringList({"转换第0张图片第1部份成功", "已停止", "任务结束"}));
    auto* bar = control<QProgressBar>(dlg, IdProgress);
    QCOMPARE(bar->value(), 1);
    QCOMPARE(bar->text(), QStringLiteral("1 / 3"));
    QCOMPARE(summaryText(dlg), QStringLiteral("1 张图片，1 个文件已保存，0 个失败"));
}

void RunOutcomeTest::unreadableFilesAreNamed() {
    const QDir dir(m_dir.path());
    const QString good = writePicture(dir, "good.png", {6, 4}, Qt::green);
    QStringList bad;
    for (const char* name : {"a.jpg", "b.png"}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        bad << file.fileName();
    }
    TestMainDlg dlg;
    addPictures(dlg, {bad[0], good, bad[1]});
    QCOMPARE(control<QTableWidget>(dlg, IdPictureList)->rowCount(), 1);  // still no rows for them
    QTRY_COMPARE(summaryText(dlg), QStringLiteral("2 个文件无法读取: a.jpg, b.png"));
    // Every file added fine says nothing new.
    addPictures(dlg, {good});
    QCOMPARE(summaryText(dlg), QStringLiteral("2 个文件无法读取: a.jpg, b.png"));
}

void RunOutcomeTest::gridAndPieceSizeDisableWhatTheyReplace() {
    TestMainDlg dlg;
    auto* horizontal = control<QRadioButton>(dlg, IdHorizontal);
    auto* vertical = control<QRadioButton>(dlg, IdVertical);
    auto* cuts = control<QLineEdit>(dlg, IdCutCount);
    auto* grid = control<QCheckBox>(dlg, IdGrid);
    auto* pieceSize = control<QCheckBox>(dlg, IdPieceSize);
    auto enabled = [&] { return QList<bool>{horizontal->isEnabled(), vertical->isEnabled(), cuts->isEnabled()}; };
    QCOMPARE(enabled(), QList<bool>({true, true, true}));  // at the defaults, as ever

    QTest::mouseClick(vertical, Qt::LeftButton);
    cuts->setText("7");
    QTest::mouseClick(grid, Qt::LeftButton);
    QCOMPARE(enabled(), QList<bool>({false, false, false}));
    QTest::mouseClick(pieceSize, Qt::LeftButton);  // takes the grid's place
    QVERIFY(!grid->isChecked());
    QCOMPARE(enabled(), QList<bool>({true, true, false}));
    QTest::mouseClick(pieceSize, Qt::LeftButton);
    QCOMPARE(enabled(), QList<bool>({true, true, true}));
    // Their values were kept all along.
    QVERIFY(vertical->isChecked());
    QCOMPARE(cuts->text(), QStringLiteral("7"));
}

void RunOutcomeTest::keys() {
    const QDir dir(m_dir.path());
    QStringList files;
    for (const char* name : {"k0.png", "k1.png", "k2.png", "k3.png"}) files << writePicture(dir, name, {4, 4}, Qt::red);
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    addPictures(dlg, files);
    auto* list = control<QTableWidget>(dlg, IdPictureList);

    // Delete in the list takes every selected row, not only the first.
    list->setFocus();
    selectRows(dlg, {0, 2});
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(list->rowCount(), 2);
    QCOMPARE(list->item(0, 2)->text(), files[1]);
    QCOMPARE(list->item(1, 2)->text(), files[3]);
    QCOMPARE(control<QLabel>(dlg, IdPictureCount)->text(), QStringLiteral("图片总数:2"));
    // In an edit, Delete and Ctrl+A are the edit's own.
    auto* prefix = control<QLineEdit>(dlg, IdPrefix);
    prefix->setFocus();
    prefix->setText("ab");
    prefix->setCursorPosition(0);
    QTest::keyClick(prefix, Qt::Key_Delete);
    QCOMPARE(prefix->text(), QStringLiteral("b"));
    QCOMPARE(list->rowCount(), 2);
    QTest::keyClick(prefix, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(prefix->selectedText(), QStringLiteral("b"));
    QCOMPARE(list->selectionModel()->selectedRows().size(), 0);

    // Ctrl+A from elsewhere selects every row.
    control(dlg, IdStart)->setFocus();
    list->clearSelection();
    QTest::keyClick(&dlg, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(list->selectionModel()->selectedRows().size(), 2);

    // Ctrl+O is "+".
    dlg.nextFiles = {};
    QTest::keyClick(&dlg, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(dlg.fileDialogs, 2);

    // F1 opens Help.
    bool helpOpened = false;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
        if (auto* help = qobject_cast<CHelpDlg*>(QApplication::activeModalWidget())) {
            helpOpened = true;
            help->reject();
        }
    });
    closer.start(10);
    QTest::keyClick(&dlg, Qt::Key_F1);
    QVERIFY(helpOpened);
}

// "No" keeps the window and the run; "yes" stops after the piece in hand
// and leaves. Without a run, leaving asks nothing (the other tests leave so).
void RunOutcomeTest::leavingDuringARunAsksFirst() {
    const QDir dir(m_dir.path());
    QStringList files;
    for (int i = 0; i < 3; ++i) files << writePicture(dir, QStringLiteral("l%1.png").arg(i), {8, 8}, Qt::blue);
    QDir out(m_dir.filePath("leaveOut"));
    QVERIFY(QDir().mkpath(out.path()));
    TestMainDlg dlg;
    dlg.show();
    addPictures(dlg, files);
    chooseFolder(dlg, out.path());
    control<QLineEdit>(dlg, IdCutCount)->setText("0");
    control<QRadioButton>(dlg, IdKeepName)->setEnabled(true);
    QTest::mouseClick(control(dlg, IdKeepName), Qt::LeftButton);

    // The keep-name box holds the run; each time, the person tries to leave.
    QStringList questions;
    QList<QMessageBox::StandardButton> answers = {QMessageBox::No, QMessageBox::Yes};
    BoxAnswerer boxes;
    boxes.onBox = [&](QMessageBox&) {
        answerLeaveQuestionSoon(answers.takeFirst(), &questions);
        dlg.reject();
    };
    click(dlg, IdStart);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 20000);
    QVERIFY(!dlg.isRunning());
    QCOMPARE(questions, QStringList({"任务正在进行，确定要离开吗?", "任务正在进行，确定要离开吗?"}));
    // "No" let the first picture through; "yes" came at the second's box.
    QCOMPARE(out.entryList(QDir::Files), QStringList({"l0.jpg", "l1.jpg"}));
}

void RunOutcomeTest::existingFilesAreReplacedOnlyWhenAsked_data() {
    QTest::addColumn<int>("archive");  // the 打包 choice: none, CBZ
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("ran");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QString>("summary");
    QTest::newRow("replace") << 0 << "覆盖" << true << true << "1 张图片，2 个文件已保存，0 个失败";
    QTest::newRow("skip") << 0 << "跳过" << true << false << "1 张图片，0 个文件已保存，2 个已跳过，0 个失败";
    QTest::newRow("cancel") << 0 << "取消" << false << false << "";
    // Archived, the question is about the archive, never its pieces' names.
    QTest::newRow("archive replaced") << 1 << "覆盖" << true << true << "1 张图片，2 个文件已保存，0 个失败";
    QTest::newRow("archive skipped") << 1 << "跳过" << true << false
                                     << "1 张图片，0 个文件已保存，1 个已跳过，0 个失败";
}

void RunOutcomeTest::existingFilesAreReplacedOnlyWhenAsked() {
    QFETCH(int, archive);
    QFETCH(QString, answer);
    QFETCH(bool, ran);
    QFETCH(bool, replaced);
    QFETCH(QString, summary);
    const QString picture = writePicture(QDir(m_dir.path()), "two.png", {10, 20}, Qt::red);
    QTemporaryDir out;
    // A loose piece would not be asked about when archiving: both are there.
    for (const char* name : {"0000000.jpg", "0000001.jpg"}) {
        QFile other(QDir(out.path()).filePath(name));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("other");
    }
    QFile mine(QDir(out.path()).filePath(archive ? "two.cbz" : "0000001.jpg"));
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
    mine.close();
    TestMainDlg dlg;
    addPictures(dlg, {picture});
    chooseFolder(dlg, out.path());
    control<QComboBox>(dlg, IdArchive)->setCurrentIndex(archive);
    BoxAnswerer boxes;
    QStringList buttons;
    boxes.onBox = [&](QMessageBox& box) {
        for (QAbstractButton* button : box.buttons()) buttons << button->text();
        QCOMPARE(box.defaultButton()->text(), QStringLiteral("跳过"));
        for (QAbstractButton* button : box.buttons())
            if (button->text() == answer) button->click();
    };
    click(dlg, IdStart);
    QTRY_VERIFY_WITH_TIMEOUT(control(dlg, IdStart)->isEnabled(), 20000);

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text, archive ? QStringLiteral("储存路径中已有 1 个将要写入的文件。")
                                          : QStringLiteral("储存路径中已有 2 个将要写入的文件。"));
    QCOMPARE(boxes.boxes[0].caption, QCoreApplication::applicationName());
    buttons.sort();
    QCOMPARE(buttons, QStringList({"取消", "覆盖", "跳过"}));
    QCOMPARE(infoLines(dlg).contains("任务结束"), ran);
    QVERIFY(mine.open(QIODevice::ReadOnly));
    QCOMPARE(mine.readAll() != "mine", replaced);
    QCOMPARE(summaryText(dlg), summary);
    // A folder without those names asks nothing.
    if (!ran) return;
    QTemporaryDir empty;
    chooseFolder(dlg, empty.path());
    runToTheEnd(dlg);
    QCOMPARE(boxes.boxes.size(), 1);
}

QTEST_MAIN(RunOutcomeTest)
#include "RunOutcomeTest.moc"
