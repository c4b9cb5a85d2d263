// The main window, driven as a person would: clicks, typed text, the message
// boxes it shows and the files a run writes.
#include "ui/CAboutDlg.h"
#include "ui/CHelpDlg.h"
#include "ui/CMainDlg.h"
#include "ui/ControlIds.h"
#include "ui/MessageBoxes.h"
#include "ui/PreviewFrame.h"
#include "ui/Translations.h"

#include "MainDlgDriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace qelvar::ui;

// Each test builds its own TestMainDlg, so no window state carries from one test to the next. Only
// the temporary folder is shared. init runs before every test function, and a folder that could
// not be made fails each test at once rather than as a confusing file error later.
class MainDlgTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    void windowAsOpened();
    void controlsAsOpened_data();
    void controlsAsOpened();
    void tabOrder();
    void textsFitTheirControls();

    void formatRuleEnablesQuality();
    void cutCountRuleEnablesKeepName();
    void shrinkRuleFollowsEnable();
    void exchangeRefusesEmptyAndTooBigCutCount();

    void folderBrowser();
    void startRefusals_data();
    void startRefusals();
    void startRefusedWhenFolderIsGone();
    void startRefusedForKeepNameCollisionOrUnwritableFolder();
    void qualityBindsOnlyJpgAndPrefixIsPartOfAName();
    void runFromTheWindow();
    void runReportsPictureThatNoLongerLoads();
    void runWithEmptyList();
    void everyRunFillsTheBarFromEmpty();
    void rowsRemovedDuringKeepNameRun();
    void closingDuringRunStopsAndWaits();
    void closingWhileKeepNameBoxIsOpen();

    void addingNumbersFromLastRow();
    void addingSkipsWhatIsNoPicture();
    void removeWithNothingSelected();
    void removeTakesLowestSelectedRow();
    void removeAllRestartsNumbering();
    void removeAllCancelsPicturesBeingAdded();

    void previewShowsSelectionAndKeepsItOnRepaint();
    void previewIgnoresUndecodableRow();
    void longPathIsListedAndPreviewed();

    void helpAboutAndContextMenu();

private:
    // A single folder lives as long as the test object and is shared by every test. That is why
    // each test writes into subfolders with names of their own ("in", "out2", "keepOut" and so
    // on): runFromTheWindow counts exactly four files in "out", and a neighbour writing there
    // would break that count.
    QTemporaryDir m_dir;
};

// Checks the window as built, without showing it. The title, icon, fixed size, missing minimise
// and maximise buttons, full control set, format list, table layout and stored defaults all hold
// before any event runs.
void MainDlgTest::windowAsOpened() {
    TestMainDlg dlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Qelvar V2.0 (^_^谢谢大家支持)Durnholt  www.example.com"));
    QVERIFY(!dlg.windowIcon().isNull());
    // Equal minimum and maximum sizes are what make the window impossible to resize.
    QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
    QVERIFY(!(dlg.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // Every control of the template is there, once, under its number or name.
    const QStringList unnamed = {
        "groupPictures",      "groupCut",    "groupSave",        "groupInfo",    "groupPreview",    "labelCutCount",
        "groupOutput",        "labelFormat", "lineQuality",      "labelQuality", "labelPrefix",     "labelPlus1",
        "labelPictureDigits", "labelPlus2",  "labelPieceDigits", "labelSample",  "labelDestFolder", "lineShrink",
        "labelShrink",        "lineNaming1", "lineNaming2",      "labelNews1",   "labelNews2"};
    // Together the two lists name every control the window must have. The count check that follows
    // fails whenever one list gains or loses an entry without the total being updated: 23 unnamed
    // plus 28 numbered gives 51.
    const QList<int> numbered = {2,    1003, 1023, 1004, 1005, 1006, 1008, 1009, 1010, 1011, 1013, 1017, 1014, 1021,
                                 1022, 1024, 1025, 1027, 1028, 1029, 1000, 1001, 1002, 1007, 1012, 1016, 1018, 1020};
    QCOMPARE(unnamed.size() + numbered.size(), 51);
    // A count of exactly one catches both a missing control and two controls sharing a name.
    for (const QString& name : unnamed) QCOMPARE(dlg.findChildren<QWidget*>(name).size(), 1);
    for (int id : numbered) QCOMPARE(dlg.findChildren<QWidget*>(controlName(id)).size(), 1);
    // These four named frames are the separator lines, so each must draw as a sunken vertical
    // line.
    for (const char* line : {"lineQuality", "lineShrink", "lineNaming1", "lineNaming2"}) {
        auto* frame = dlg.findChild<QFrame*>(line);
        QCOMPARE(frame->frameShape(), QFrame::VLine);
        QCOMPARE(frame->frameShadow(), QFrame::Sunken);
    }

    auto* start = control<QPushButton>(dlg, IdStart);
    // As the default button, Start is what Enter presses inside the dialog.
    QVERIFY(start->isDefault());
    auto* formats = control<QComboBox>(dlg, IdFormat);
    QStringList items;
    for (int i = 0; i < formats->count(); ++i) items << formats->itemText(i);
    // The order matters beyond this check. Other tests choose formats by position: 1 is BMP, 3 is
    // PNG, 7 is each source's own format and 9 is JPEG XL.
    QCOMPARE(items, QStringList({"JPG格式", "BMP格式", "GIF格式", "PNG格式", "JPC格式", "JP2格式", "WEBP格式", "原格式",
                                 "AVIF格式", "JXL格式"}));
    QCOMPARE(formats->currentIndex(), 0);

    auto* list = control<QTableWidget>(dlg, IdPictureList);
    QCOMPARE(list->columnCount(), 3);
    const int w = list->width();
    const QStringList headings = {"编号", "分辨率", "磁盘路径"};
    // Columns take a tenth, two tenths and seven tenths of the table's width, each with integer
    // division. For a width of 505 that gives 50, 101 and 353, so the sum may fall a pixel or two
    // short of the width.
    const int widths[] = {w / 10, 2 * w / 10, 7 * w / 10};
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(list->horizontalHeaderItem(c)->text(), headings[c]);
        QCOMPARE(list->columnWidth(c), widths[c]);
    }
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(list->showGrid());
    QCOMPARE(list->rowCount(), 0);

    QCOMPARE(control<QProgressBar>(dlg, IdProgress)->value(), 0);
    QCOMPARE(control<QListWidget>(dlg, IdInfoList)->count(), 0);
    QVERIFY(control<QLineEdit>(dlg, IdDestFolder)->isReadOnly());
    // The stored settings start with the defaults.
    QCOMPARE(dlg.direction(), 0);
    QCOMPARE(dlg.cutCount(), 1);
    QCOMPARE(dlg.quality(), 100);
    QCOMPARE(dlg.naming(), 1);
    QCOMPARE(dlg.shrinkEnabled(), false);
    QCOMPARE(dlg.shrinkBy(), 0);
    QCOMPARE(dlg.reverseOrder(), false);
    QVERIFY(dlg.destFolder().isEmpty());
}

// One row per control, each carrying its expected text, enabled state and check state as the
// window opens.
void MainDlgTest::controlsAsOpened_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checked");
    // Each row is named by the control's number in decimal, so a failure says which control was
    // wrong.
    auto row = [](int id, const char* text, bool enabled, bool checked) {
        QTest::addRow("%d", id) << id << QString::fromUtf8(text) << enabled << checked;
    };
    row(IdCancel, "离开", true, false);
    row(IdStart, "开始分割", true, false);
    row(IdHelp, "帮助", true, false);
    row(IdAbout, "关于", true, false);
    row(IdHorizontal, "横向切刀", true, true);
    row(IdVertical, "纵向切刀", true, false);
    row(IdCutCount, "1", true, false);
    row(IdQuality, "100", true, false);
    row(IdShrinkWidth, "320", false, false);
    row(IdShrinkHeight, "240", false, false);
    row(IdKeepName, "文件名不变", false, false);
    row(IdNumbered, "自动增长文件名", true, true);
    row(IdPrefix, "", true, false);
    row(IdBrowseFolder, "...", true, false);
    row(IdDestFolder, "", true, false);
    row(IdAddPictures, "+", true, false);
    row(IdRemovePicture, "-", true, false);
    row(IdRemoveAll, "ReMoveALL", true, false);
    row(IdShrinkByWidth, "比例缩放 绝对宽度:", false, true);
    row(IdShrinkByHeight, "比例缩放 绝对高度:", false, false);
    row(IdShrinkEnabled, "启用", true, false);
    row(IdPictureCount, "图片总数:0", true, false);
    row(IdReverseOrder, "分割文件名反向(适合从右到左看)", true, false);
}

void MainDlgTest::controlsAsOpened() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(bool, checked);
    TestMainDlg dlg;
    QWidget* w = control(dlg, id);
    // Only buttons, edits and labels appear in the rows. Buttons compare text and check state;
    // edits compare text; any other control is read as a label.
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        QCOMPARE(button->text(), text);
        QCOMPARE(button->isChecked(), checked);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        QCOMPARE(edit->text(), text);
    } else {
        QCOMPARE(qobject_cast<QLabel*>(w)->text(), text);
    }
    // Enabled state is checked for every kind of control. For example, the shrink size edits start
    // disabled because shrinking starts off.
    QCOMPARE(w->isEnabled(), enabled);
}

// Object names are the controls' numbers as text. The list ends where it began, which shows that
// Tab wraps from the last stop back to the first.
void MainDlgTest::tabOrder() {
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // The focus starts on the first Tab stop; disabled controls are passed
    // over ("清除分割线" and "放大" until a picture is shown).
    const QStringList expected = {"2",    "1003", "1004", "1005", "1006", "1009", "1013", "1017", "1014",
                                  "1027", "1028", "1029", "1000", "1001", "1002", "1016", "1020", "1030",
                                  "1033", "1035", "1037", "1039", "1060", "1061", "1040", "1062", "1050",
                                  "1063", "1072", "1073", "1080", "1083", "2"};
    // The first entry is wherever focus lands when the window shows. For 33 names the loop presses
    // Tab 32 times.
    QStringList seen = {QApplication::focusWidget()->objectName()};
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(seen, expected);
}

void MainDlgTest::textsFitTheirControls() {
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Labels must fit their whole text inside the contents rectangle, in both width and font
    // height.
    for (QLabel* label : dlg.findChildren<QLabel*>()) {
        const QFontMetrics metrics(label->font());
        QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width() &&
                     metrics.height() <= label->height(),
                 qPrintable(label->text()));
    }
    for (QAbstractButton* button : dlg.findChildren<QAbstractButton*>()) {
        // Radio buttons and check boxes are measured by size hint, so the indicator is counted as
        // well as the text. Push buttons are covered by the next loop instead: text width plus 4
        // pixels.
        if (!qobject_cast<QRadioButton*>(button) && !qobject_cast<QCheckBox*>(button)) continue;
        QVERIFY2(
            button->sizeHint().width() <= button->width() && QFontMetrics(button->font()).height() <= button->height(),
            qPrintable(button->text()));
    }
    for (QPushButton* button : dlg.findChildren<QPushButton*>()) {
        const QFontMetrics metrics(button->font());
        QVERIFY2(metrics.horizontalAdvance(button->text()) + 4 <= button->width(), qPrintable(button->text()));
    }
    auto* formats = control<QComboBox>(dlg, IdFormat);
    QVERIFY(formats->sizeHint().width() <= formats->width());
    // The screenshot is taken only when QELVAR_SCREENSHOT_DIR is set; otherwise this step does
    // nothing.
    const QString dir = qEnvironmentVariable("QELVAR_SCREENSHOT_DIR");
    if (!dir.isEmpty()) QVERIFY(dlg.grab().save(QDir(dir).filePath(QStringLiteral("main-window.png"))));
}

void MainDlgTest::formatRuleEnablesQuality() {
    TestMainDlg dlg;
    auto* formats = control<QComboBox>(dlg, IdFormat);
    auto* quality = control<QLineEdit>(dlg, IdQuality);
    // JPG, WebP, AVIF and JPEG XL take the quality, and so does each
    // source's own format; every other format is written without it.
    const QStringList takingQuality = {"WEBP格式", "原格式", "AVIF格式", "JXL格式"};
    // The loop starts at 1 because index 0 is JPG. After each format it returns to JPG to show the
    // edit comes back enabled. The text stays 100 throughout, so switching format neither clears
    // nor resets the quality.
    for (int index = 1; index < formats->count(); ++index) {
        formats->setCurrentIndex(index);
        QCOMPARE(quality->isEnabled(), takingQuality.contains(formats->itemText(index)));
        QCOMPARE(quality->text(), QStringLiteral("100"));
        formats->setCurrentIndex(0);
        QVERIFY(quality->isEnabled());
    }
}

// A cut count of 0 enables the keep-name choice; any other count disables it. The BoxAnswerer is
// there only to catch boxes, and the last check expects none, so valid typing never raises a
// refusal.
void MainDlgTest::cutCountRuleEnablesKeepName() {
    TestMainDlg dlg;
    BoxAnswerer boxes;
    auto* cuts = control<QLineEdit>(dlg, IdCutCount);
    auto* keepName = control<QRadioButton>(dlg, IdKeepName);
    cuts->selectAll();
    QTest::keyClicks(cuts, "0");
    QCOMPARE(dlg.cutCount(), 0);
    QVERIFY(keepName->isEnabled());
    QTest::mouseClick(keepName, Qt::LeftButton);
    QVERIFY(keepName->isChecked());
    // The edit now holds "05", and the stored count takes 5 from it: a leading zero is accepted.
    QTest::keyClicks(cuts, "5");  // "05"
    QCOMPARE(dlg.cutCount(), 5);
    QVERIFY(!keepName->isEnabled());
    QVERIFY(keepName->isChecked());  // disabling keeps the choice
    // Only letters typed by the user are digits: the edit refuses the rest.
    QTest::keyClicks(cuts, "a-");
    QCOMPARE(cuts->text(), QStringLiteral("05"));
    QVERIFY(boxes.boxes.isEmpty());
}

// The two radio buttons and two size edits follow the enable box. Their values survive while
// disabled: width 500 and the height choice remain.
void MainDlgTest::shrinkRuleFollowsEnable() {
    TestMainDlg dlg;
    auto* enable = control<QCheckBox>(dlg, IdShrinkEnabled);
    const QList<int> ids = {IdShrinkByWidth, IdShrinkByHeight, IdShrinkWidth, IdShrinkHeight};
    QTest::mouseClick(enable, Qt::LeftButton);
    QVERIFY(dlg.shrinkEnabled());
    for (int id : ids) QVERIFY(control(dlg, id)->isEnabled());
    control<QLineEdit>(dlg, IdShrinkWidth)->setText("500");
    QTest::mouseClick(control(dlg, IdShrinkByHeight), Qt::LeftButton);
    QTest::mouseClick(enable, Qt::LeftButton);
    QVERIFY(!dlg.shrinkEnabled());
    for (int id : ids) QVERIFY(!control(dlg, id)->isEnabled());
    QCOMPARE(control<QLineEdit>(dlg, IdShrinkWidth)->text(), QStringLiteral("500"));
    QVERIFY(control<QRadioButton>(dlg, IdShrinkByHeight)->isChecked());
    // shrinkBy was 0 with the width choice at start. It is 1 here because the height radio was
    // clicked before disabling.
    QCOMPARE(dlg.shrinkBy(), 1);
}

// The window is shown and active so that focus moves can be checked. Every keystroke in the cut
// count runs the exchange of values, which may refuse with a box.
void MainDlgTest::exchangeRefusesEmptyAndTooBigCutCount() {
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    BoxAnswerer boxes;
    auto* cuts = control<QLineEdit>(dlg, IdCutCount);
    cuts->setFocus();
    cuts->selectAll();
    // Backspace over the selected text empties the edit. The exchange refuses the empty edit,
    // focus goes back to it, and the stored value stays at 1.
    QTest::keyClick(cuts, Qt::Key_Backspace);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("请输入一个整数。"));
    QCOMPARE(boxes.boxes[0].caption, appName());
    QVERIFY(boxes.boxes[0].plain);
    QCOMPARE(dlg.focusWidget(), cuts);
    QCOMPARE(dlg.cutCount(), 1);  // kept

    // Key by key the edit passes through "2", "20" and "200", all in range, so 200 is stored.
    // "2001" exceeds 2000 and raises the second box. The stored value stays 200, and the edit's
    // text is selected.
    QTest::keyClicks(cuts, "2001");
    QCOMPARE(boxes.boxes.size(), 2);  // only the fourth digit goes out of range
    QCOMPARE(boxes.boxes[1].text, QStringLiteral("请输入一个介于 0 和 2000 之间的整数。"));
    QCOMPARE(dlg.cutCount(), 200);
    QCOMPARE(cuts->selectedText(), QStringLiteral("2001"));  // ready to be typed over

    // A failing exchange stops there: what follows it keeps its old value.
    QTest::mouseClick(control(dlg, IdShrinkEnabled), Qt::LeftButton);
    QCOMPARE(boxes.boxes.size(), 3);
    QVERIFY(!dlg.shrinkEnabled());
    QVERIFY(!control(dlg, IdShrinkWidth)->isEnabled());
}

void MainDlgTest::folderBrowser() {
    TestMainDlg dlg;
    dlg.nextFolder = m_dir.path();
    click(dlg, IdBrowseFolder);
    QCOMPARE(dlg.destFolder(), m_dir.path());
    QCOMPARE(control<QLineEdit>(dlg, IdDestFolder)->text(), m_dir.path());
    // An empty answer from chooseFolder stands for a cancelled dialog. The folder chosen before is
    // kept in both the setting and the edit.
    dlg.nextFolder.clear();  // cancelled
    click(dlg, IdBrowseFolder);
    QCOMPARE(dlg.destFolder(), m_dir.path());
    QCOMPARE(control<QLineEdit>(dlg, IdDestFolder)->text(), m_dir.path());
}

// The focus column is the number of the control expected to hold focus after the refusal. The
// locale column chooses the translation the window is built with.
void MainDlgTest::startRefusals_data() {
    QTest::addColumn<bool>("folder");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("cuts");
    QTest::addColumn<bool>("keepName");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("focus");
    QTest::addColumn<QString>("locale");
    // Both the folder and the quality are wrong here, yet the folder message is the one expected,
    // so the folder is checked first.
    QTest::newRow("no folder, bad quality too") << false << 0 << "0"
                                                << "1" << false << "没有设定保存路径!" << 1028 << "zh_CN";
    QTest::newRow("jpg quality 0") << true << 0 << "0"
                                   << "1" << false << "图片质量设置不对!" << 1014 << "zh_CN";
    QTest::newRow("jpg quality 101") << true << 0 << "101"
                                     << "1" << false << "图片质量设置不对!" << 1014 << "zh_CN";
    QTest::newRow("jpg quality empty") << true << 0 << ""
                                       << "1" << false << "图片质量设置不对!" << 1014 << "zh_CN";
    QTest::newRow("cuts empty") << true << 0 << "100"
                                << "" << false << "请输入一个整数。" << 1013 << "zh_CN";
    QTest::newRow("cuts 2001") << true << 0 << "100"
                               << "2001" << false << "请输入一个介于 0 和 2000 之间的整数。" << 1013 << "zh_CN";
    QTest::newRow("keep name with cuts") << true << 0 << "100"
                                         << "3" << true << "文件名不变时刀数必须为0!" << 1013 << "zh_CN";
    // In English, the refusals and their bounds too.
    QTest::newRow("no folder, English") << false << 0 << "0"
                                        << "1" << false << "No folder to save in is set!" << 1028 << "en_US";
    QTest::newRow("cuts 2001, English") << true << 0 << "100"
                                        << "2001" << false << "Please enter a whole number from 0 to 2000." << 1013
                                        << "en_US";
}

void MainDlgTest::startRefusals() {
    QFETCH(bool, folder);
    QFETCH(int, format);
    QFETCH(QString, quality);
    QFETCH(QString, cuts);
    QFETCH(bool, keepName);
    QFETCH(QString, message);
    QFETCH(int, focus);
    QFETCH(QString, locale);
    // The translator is installed before the window is built, so the window's texts come from it.
    // The unique_ptr deletes it when the row ends.
    std::unique_ptr<QTranslator> translator(InstallTranslations(QLocale(locale)));
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    if (folder) {
        dlg.nextFolder = m_dir.path();
        click(dlg, IdBrowseFolder);
    }
    // Keep-name stays disabled while the cut count is not 0. setText need not go through that
    // rule, so the radio is enabled by hand to make sure the click lands.
    if (keepName) {
        control<QLineEdit>(dlg, IdCutCount)->setText("0");
        control<QRadioButton>(dlg, IdKeepName)->setEnabled(true);
        QTest::mouseClick(control(dlg, IdKeepName), Qt::LeftButton);
    }
    control<QComboBox>(dlg, IdFormat)->setCurrentIndex(format);
    control<QLineEdit>(dlg, IdQuality)->setText(quality);
    // The cut count is set after the keep-name choice. In the "keep name with cuts" row, keep name
    // is therefore chosen alongside 3 cuts.
    control<QLineEdit>(dlg, IdCutCount)->setText(cuts);
    // Made only after setup, so the only box counted is the one the start raises.
    BoxAnswerer boxes;
    click(dlg, IdStart);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text, message);
    QCOMPARE(boxes.boxes[0].caption, appName());
    QVERIFY(boxes.boxes[0].plain);
    QVERIFY(boxes.boxes[0].captionFits);
    QCOMPARE(dlg.focusWidget(), control(dlg, focus));
    QVERIFY(!dlg.isRunning());
    QVERIFY(control(dlg, IdStart)->isEnabled());
    // An empty info list proves no run began; a started run always writes its first line as soon
    // as Start is clicked.
    QVERIFY(infoLines(dlg).isEmpty());
}

void MainDlgTest::startRefusedWhenFolderIsGone() {
    // The folder is chosen while it exists and removed just before Start. The refusal must then
    // carry the path and the system's reason after a colon.
    const QString folder = m_dir.filePath("chosen then removed");
    QVERIFY(QDir().mkpath(folder));
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.nextFolder = folder;
    click(dlg, IdBrowseFolder);
    QVERIFY(QDir(folder).removeRecursively());
    BoxAnswerer boxes;
    click(dlg, IdStart);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text, QString("保存路径无法使用!\n%1: No such file or directory").arg(folder));
    QCOMPARE(dlg.focusWidget(), control(dlg, IdBrowseFolder));
    QVERIFY(!dlg.isRunning());
    QVERIFY(infoLines(dlg).isEmpty());
}

// Both found before any picture is decoded, each with its box.
void MainDlgTest::startRefusedForKeepNameCollisionOrUnwritableFolder() {
    // Two files with the same stem live in different folders. With the name kept and JPG chosen,
    // both would be written as a.jpg. The output folder is checked empty, hidden files included,
    // so nothing was written before the refusal.
    QDir one(m_dir.filePath("one")), two(m_dir.filePath("two"));
    QVERIFY(QDir().mkpath(one.path()) && QDir().mkpath(two.path()));
    const QStringList files = {writePicture(one, "a.png", {8, 8}, Qt::red),
                               writePicture(two, "a.png", {8, 8}, Qt::green)};
    const QString out = m_dir.filePath("collisionOut");
    QVERIFY(QDir().mkpath(out));
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    addPictures(dlg, files);
    dlg.nextFolder = out;
    click(dlg, IdBrowseFolder);
    auto* cuts = control<QLineEdit>(dlg, IdCutCount);
    cuts->selectAll();
    QTest::keyClicks(cuts, "0");
    QTest::mouseClick(control(dlg, IdKeepName), Qt::LeftButton);
    BoxAnswerer boxes;
    click(dlg, IdStart);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text,
             QString("文件名不变时有两张图片会存成同一个文件!\n%1\n%2\n→ a.jpg").arg(files[0], files[1]));
    QVERIFY(!dlg.isRunning());
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());

    // A folder no file can be made in; /sys is one even for root.
    dlg.nextFolder = "/sys";
    click(dlg, IdBrowseFolder);
    click(dlg, IdStart);
    QCOMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes[1].text, QString("保存路径无法使用!\n/sys: Permission denied"));
    QVERIFY(!dlg.isRunning());
    QVERIFY(infoLines(dlg).isEmpty());
}

// Format index 1 is BMP, which takes no quality, so the 0 left in the disabled edit must not block
// anything. Clicking the shrink box twice forces two exchanges, and neither raises a box.
void MainDlgTest::qualityBindsOnlyJpgAndPrefixIsPartOfAName() {
    QDir out(m_dir.filePath("bmpOut"));
    QVERIFY(QDir().mkpath(out.path()));
    const QString picture = writePicture(QDir(m_dir.path()), "q.png", {8, 8}, Qt::red);
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    addPictures(dlg, {picture});
    dlg.nextFolder = out.path();
    click(dlg, IdBrowseFolder);
    BoxAnswerer boxes;

    // A bad quality left behind when another format was chosen: the edit is
    // out of reach, and neither the exchange nor the start holds it against the run.
    control<QLineEdit>(dlg, IdQuality)->setText("0");
    control<QComboBox>(dlg, IdFormat)->setCurrentIndex(1);
    QVERIFY(!control(dlg, IdQuality)->isEnabled());
    click(dlg, IdShrinkEnabled);
    click(dlg, IdShrinkEnabled);
    click(dlg, IdStart);
    QTRY_VERIFY_WITH_TIMEOUT(control(dlg, IdStart)->isEnabled(), 20000);
    QCOMPARE(boxes.boxes.size(), 0);
    // With the default count of one cut, the single picture gives two pieces. mid(1) skips the
    // first line, which notes the thread.
    QCOMPARE(infoLines(dlg).mid(1), QStringList({"转换第0张图片第1部份成功", "转换第0张图片第2部份成功", "任务结束"}));
    QTRY_VERIFY(!dlg.isRunning());

    // A prefix that would put the pieces in another folder.
    control<QLineEdit>(dlg, IdPrefix)->setText("../x");
    click(dlg, IdStart);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("前缀不能含有路径分隔符(/或\\)，也不能是.或..!"));
    QCOMPARE(dlg.focusWidget(), control(dlg, IdPrefix));
    QVERIFY(!dlg.isRunning());
    QCOMPARE(QDir(m_dir.path()).entryList({"x*"}), QStringList());
}

// The default single horizontal cut halves each picture: 40×30 gives two 40×15 pieces, and 20×10
// gives two 20×5 pieces.
void MainDlgTest::runFromTheWindow() {
    QDir in(m_dir.filePath("in")), out(m_dir.filePath("out"));
    QVERIFY(QDir().mkpath(in.path()) && QDir().mkpath(out.path()));
    const QString a = writePicture(in, "a.png", {40, 30}, Qt::red);
    const QString b = writePicture(in, "b.png", {20, 10}, Qt::blue);

    TestMainDlg dlg;
    dlg.show();
    addPictures(dlg, {a, b});
    dlg.nextFolder = out.path();
    click(dlg, IdBrowseFolder);
    control<QComboBox>(dlg, IdFormat)->setCurrentIndex(3);  // PNG, so the colours come back exactly
    control<QLineEdit>(dlg, IdPrefix)->setText("p");
    click(dlg, IdStart);
    // Right after the click the run is going, Start is disabled, and the first line gives the
    // worker's number after a fixed text.
    QVERIFY(dlg.isRunning());
    QVERIFY(!control(dlg, IdStart)->isEnabled());
    QVERIFY(infoLines(dlg).value(0).startsWith("创建线程成功!ID="));
    bool numeric = false;
    infoLines(dlg).value(0).mid(QStringLiteral("创建线程成功!ID=").size()).toInt(&numeric);
    QVERIFY(numeric);

    // Start comes back enabled when the run ends, which is why the run's end is waited on through
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(control(dlg, IdStart)->isEnabled(), 20000);
    QCOMPARE(infoLines(dlg).mid(1), QStringList({"转换第0张图片第1部份成功", "转换第0张图片第2部份成功",
                                                 "转换第1张图片第1部份成功", "转换第1张图片第2部份成功", "任务结束"}));
    auto* info = control<QListWidget>(dlg, IdInfoList);
    QCOMPARE(info->currentRow(), info->count() - 1);
    auto* progress = control<QProgressBar>(dlg, IdProgress);
    // The bar's maximum is the number of pictures, 2, and the run leaves it full.
    QCOMPARE(progress->maximum(), 2);
    QCOMPARE(progress->value(), 2);

    // With the default settings, a name is the prefix, the picture's number in five digits and the
    // piece's number in two. Picture 1, piece 1 gives p0000101.
    QCOMPARE(out.entryList(QDir::Files), QStringList({"p0000000.png", "p0000001.png", "p0000100.png", "p0000101.png"}));
    const QImage top(out.filePath("p0000000.png")), piece(out.filePath("p0000101.png"));
    QCOMPARE(top.size(), QSize(40, 15));
    QCOMPARE(top.pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(piece.size(), QSize(20, 5));
    QCOMPARE(piece.pixelColor(0, 0), QColor(Qt::blue));
    // isRunning may lag behind Start being enabled again, so this step waits for it.
    QTRY_VERIFY(!dlg.isRunning());

    // A second run starts with an empty info list, from the first step of the
    // bar, once the person has said to replace the first run's files.
    BoxAnswerer boxes;
    // The first run's files are still there, so the start asks first. The BoxAnswerer's OK chooses
    // to replace them. By the time the click returns, the list holds only the new thread line; it
    // ends with six lines, the thread line, four pieces and the end.
    click(dlg, IdStart);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(infoLines(dlg).size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(control(dlg, IdStart)->isEnabled(), 20000);
    QCOMPARE(infoLines(dlg).size(), 6);
    QCOMPARE(progress->value(), 2);
}

void MainDlgTest::runReportsPictureThatNoLongerLoads() {
    // The first file is deleted after it was listed. Zero cuts make one piece per picture, so only
    // picture 1's piece 0 is written, as 0000100.jpg.
    const QString a = writePicture(QDir(m_dir.path()), "gone.png", {10, 10}, Qt::red);
    const QString b = writePicture(QDir(m_dir.path()), "stays.png", {10, 10}, Qt::red);
    QDir out(m_dir.filePath("out2"));
    QVERIFY(QDir().mkpath(out.path()));
    TestMainDlg dlg;
    addPictures(dlg, {a, b});
    QVERIFY(QFile::remove(a));
    dlg.nextFolder = out.path();
    click(dlg, IdBrowseFolder);
    control<QLineEdit>(dlg, IdCutCount)->setText("0");
    click(dlg, IdStart);
    QTRY_VERIFY_WITH_TIMEOUT(control(dlg, IdStart)->isEnabled(), 20000);
    QCOMPARE(infoLines(dlg).mid(1), QStringList({"转换第ID:0张图片失败", "转换第1张图片第1部份成功", "任务结束"}));
    // The picture that failed still moves the bar, so two pictures give a value of 2.
    QCOMPARE(control<QProgressBar>(dlg, IdProgress)->value(), 2);
    // The failure line tells why when the pointer rests on it: the picture, then the reason.
    auto* info = control<QListWidget>(dlg, IdInfoList);
    // The failing line's tooltip is the path, then the system's reason on a second line. Success
    // lines carry no tooltip.
    const QStringList tip = info->item(1)->toolTip().split('\n');
    QCOMPARE(tip.value(0), a);
    QVERIFY2(tip.value(1).contains("No such file"), qPrintable(info->item(1)->toolTip()));
    QVERIFY(info->item(2)->toolTip().isEmpty());
    QCOMPARE(out.entryList(QDir::Files), QStringList({"0000100.jpg"}));
}

// An empty list still runs: Start is disabled at once, and the run ends with just the thread line
// and the end line. The bar is never set, so it keeps its maximum of 100 and its value of 0.
void MainDlgTest::runWithEmptyList() {
    TestMainDlg dlg;
    dlg.nextFolder = m_dir.path();
    click(dlg, IdBrowseFolder);
    click(dlg, IdStart);
    QVERIFY(!control(dlg, IdStart)->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(control(dlg, IdStart)->isEnabled(), 20000);
    QCOMPARE(infoLines(dlg).size(), 2);
    QCOMPARE(infoLines(dlg).last(), QStringLiteral("任务结束"));
    QCOMPARE(control<QProgressBar>(dlg, IdProgress)->maximum(), 100);  // not touched
    QCOMPARE(control<QProgressBar>(dlg, IdProgress)->value(), 0);
}

void MainDlgTest::everyRunFillsTheBarFromEmpty() {
    QDir in(m_dir.filePath("bar")), out(m_dir.filePath("barOut"));
    QVERIFY(QDir().mkpath(in.path()) && QDir().mkpath(out.path()));
    QStringList files;
    // Six files are written, but the first run takes only five. The sixth is added afterwards to
    // show the bar is resized for the new count.
    for (int i = 0; i < 6; ++i) files << writePicture(in, QStringLiteral("%1.png").arg(i), {6, 6}, Qt::red);
    TestMainDlg dlg;
    addPictures(dlg, files.mid(0, 5));
    dlg.nextFolder = out.path();
    click(dlg, IdBrowseFolder);
    control<QLineEdit>(dlg, IdCutCount)->setText("0");
    auto* progress = control<QProgressBar>(dlg, IdProgress);
    click(dlg, IdStart);
    QTRY_VERIFY_WITH_TIMEOUT(control(dlg, IdStart)->isEnabled(), 20000);
    QCOMPARE(progress->value(), 5);

    // One more row: the next run starts from an empty bar and ends it full.
    addPictures(dlg, files.mid(5));
    QList<int> positions;
    // Every value the bar takes during the second run is noted. The list 0 to 6 shows the bar is
    // first reset to empty and then moves one step per picture.
    connect(progress, &QProgressBar::valueChanged, [&](int value) { positions << value; });
    BoxAnswerer replace;  // the first run's files are there: replace them
    click(dlg, IdStart);
    QTRY_VERIFY_WITH_TIMEOUT(control(dlg, IdStart)->isEnabled(), 20000);
    QCOMPARE(infoLines(dlg).last(), QStringLiteral("任务结束"));
    QCOMPARE(positions, QList<int>({0, 1, 2, 3, 4, 5, 6}));
    QCOMPARE(progress->maximum(), 6);
    QCOMPARE(progress->value(), 6);
}

// With the name kept, each written picture raises a box naming it, and the worker waits at that
// box until it is answered. Removing a row during that wait must leave the run consistent.
void MainDlgTest::rowsRemovedDuringKeepNameRun() {
    QDir in(m_dir.filePath("keep")), out(m_dir.filePath("keepOut"));
    QVERIFY(QDir().mkpath(in.path()) && QDir().mkpath(out.path()));
    const QStringList files = {writePicture(in, "one.png", {8, 8}, Qt::red),
                               writePicture(in, "two.png", {8, 8}, Qt::green),
                               writePicture(in, "three.png", {8, 8}, Qt::blue)};
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    addPictures(dlg, files);
    dlg.nextFolder = out.path();
    click(dlg, IdBrowseFolder);
    auto* cuts = control<QLineEdit>(dlg, IdCutCount);
    cuts->selectAll();
    QTest::keyClicks(cuts, "0");
    QTest::mouseClick(control(dlg, IdKeepName), Qt::LeftButton);

    BoxAnswerer boxes;
    // While the worker waits at the first picture's box, the last row goes.
    boxes.onBox = [&](QMessageBox&) {
        // onBox runs for every box, so this guard makes the removal happen only at the first box.
        if (boxes.boxes.size() != 1) return;
        selectRows(dlg, {2});
        // The slot is called directly, just as the "-" button would call it, while the worker
        // waits.
        dlg.RemovePicture();
    };
    click(dlg, IdStart);
    QTRY_VERIFY_WITH_TIMEOUT(control(dlg, IdStart)->isEnabled(), 20000);
    QCOMPARE(boxes.boxes.size(), 2);
    // The names written: JPG is chosen, so the stems take its extension.
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("one.jpg"));
    QCOMPARE(boxes.boxes[1].text, QStringLiteral("two.jpg"));
    QCOMPARE(boxes.boxes[0].caption, appName());
    QVERIFY(boxes.boxes[0].plain);
    QVERIFY(boxes.boxes[0].captionFits);
    QCOMPARE(infoLines(dlg).mid(1), QStringList({"转换第0张图片第1部份成功", "转换第1张图片第1部份成功", "任务结束"}));
    QCOMPARE(out.entryList(QDir::Files), QStringList({"one.jpg", "two.jpg"}));
    // The maximum keeps the count from the start of the run, while the label already shows the
    // list after the removal.
    QCOMPARE(control<QProgressBar>(dlg, IdProgress)->maximum(), 3);  // the count at the start
    QCOMPARE(control<QProgressBar>(dlg, IdProgress)->value(), 3);    // and full at the end
    QCOMPARE(control<QLabel>(dlg, IdPictureCount)->text(), QStringLiteral("图片总数:2"));
}

void MainDlgTest::closingDuringRunStopsAndWaits() {
    QDir in(m_dir.filePath("long")), out(m_dir.filePath("longOut"));
    QVERIFY(QDir().mkpath(in.path()) && QDir().mkpath(out.path()));
    QStringList files;
    for (int i = 0; i < 30; ++i)
        files << writePicture(in, QStringLiteral("p%1.png").arg(i), {800, 600}, QColor(i * 8, 100, 50));
    auto dlg = std::make_unique<TestMainDlg>();
    dlg->show();
    addPictures(*dlg, files);
    dlg->nextFolder = out.path();
    click(*dlg, IdBrowseFolder);
    control<QLineEdit>(*dlg, IdCutCount)->setText("99");
    click(*dlg, IdStart);
    // Left as Escape, "离开" and the close box leave it, from its modal loop;
    // the person says yes to leaving during a run.
    BoxAnswerer boxes;
    // The only box expected here is the question asked on leaving during a run, and it is answered
    // Yes.
    boxes.onBox = [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); };
    QTimer leave;
    // Leaving waits until the info list has more than two lines, the thread line and at least two
    // pieces, so some files are surely written.
    connect(&leave, &QTimer::timeout, [&] {
        if (infoLines(*dlg).size() > 2) dlg->reject();
    });
    leave.start(5);
    // exec runs its own event loop. The timer and the box answerer fire inside it until reject
    // ends it.
    QCOMPARE(dlg->exec(), int(QDialog::Rejected));
    leave.stop();
    QVERIFY(!dlg->isVisible());
    QVERIFY(!dlg->isRunning());
    const int written = int(out.entryList(QDir::Files).size());
    QVERIFY(written > 0);
    QVERIFY(written < 30 * 100);
    QVERIFY(!infoLines(*dlg).contains("任务结束"));  // the window heard nothing after it closed
    // Destroying the window and waiting 200 ms shows no worker is left writing behind it.
    dlg.reset();
    QTest::qWait(200);
    QCOMPARE(int(out.entryList(QDir::Files).size()), written);  // nothing more was written
}

void MainDlgTest::closingWhileKeepNameBoxIsOpen() {
    const QStringList files = {writePicture(QDir(m_dir.path()), "k1.png", {8, 8}, Qt::red),
                               writePicture(QDir(m_dir.path()), "k2.png", {8, 8}, Qt::red)};
    QDir out(m_dir.filePath("kOut"));
    QVERIFY(QDir().mkpath(out.path()));
    TestMainDlg dlg;
    dlg.show();
    addPictures(dlg, files);
    dlg.nextFolder = out.path();
    click(dlg, IdBrowseFolder);
    control<QLineEdit>(dlg, IdCutCount)->setText("0");
    // Enabled by hand, as in startRefusals, because setText need not run the keep-name rule.
    control<QRadioButton>(dlg, IdKeepName)->setEnabled(true);
    QTest::mouseClick(control(dlg, IdKeepName), Qt::LeftButton);
    BoxAnswerer boxes;
    QStringList questions;
    // At the first keep-name box, the window is left from inside the box's own handling. The leave
    // question then opens nested inside, which is why it is answered by a separate single-shot
    // timer.
    boxes.onBox = [&](QMessageBox&) {
        answerLeaveQuestionSoon(QMessageBox::Yes, &questions);
        dlg.reject();
    };
    click(dlg, IdStart);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 20000);
    QVERIFY(!dlg.isRunning());
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(questions, QStringList{QString::fromUtf8(kLeaveDuringRun)});
    // The piece in hand was finished; the next picture was not begun.
    QCOMPARE(out.entryList(QDir::Files), QStringList({"k1.jpg"}));
}

void MainDlgTest::addingNumbersFromLastRow() {
    const QString a = writePicture(QDir(m_dir.path()), "n.png", {1024, 768}, Qt::gray);
    // Reads column 0, each row's number, for every row in order.
    auto numbers = [](const QWidget& dlg) {
        QStringList list;
        for (int r = 0; r < control<QTableWidget>(dlg, IdPictureList)->rowCount(); ++r) list << cell(dlg, r, 0);
        return list;
    };
    TestMainDlg dlg;
    addPictures(dlg, {a, a, a});  // the same file twice or more gives a row each time
    QCOMPARE(numbers(dlg), QStringList({"0", "1", "2"}));
    QCOMPARE(cell(dlg, 0, 1), QStringLiteral("1024*768"));
    QCOMPARE(cell(dlg, 0, 2), a);
    // Removing the last row and adding again reuses number 2, because numbers continue from the
    // last row's number plus one, not from the count. After row 1 is removed, the rows read 0 and
    // 2, so the next one added is 3.
    selectRows(dlg, {2});
    click(dlg, IdRemovePicture);
    addPictures(dlg, {a});
    QCOMPARE(numbers(dlg), QStringList({"0", "1", "2"}));
    selectRows(dlg, {1});
    click(dlg, IdRemovePicture);
    addPictures(dlg, {a});
    QCOMPARE(numbers(dlg), QStringList({"0", "2", "3"}));
    QCOMPARE(control<QLabel>(dlg, IdPictureCount)->text(), QStringLiteral("图片总数:3"));

    addPictures(dlg, {});  // cancelled
    // The four file dialogs are the four adds, the cancelled one among them. A cancelled dialog
    // changes neither the rows nor the count.
    QCOMPARE(dlg.fileDialogs, 4);
    QCOMPARE(numbers(dlg).size(), 3);
    QCOMPARE(control<QLabel>(dlg, IdPictureCount)->text(), QStringLiteral("图片总数:3"));
}

void MainDlgTest::addingSkipsWhatIsNoPicture() {
    QDir dir(m_dir.path());
    QFile text(dir.filePath("notes.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture at all\n");
    text.close();
    const QString wide = writePicture(dir, "wide.bmp", {30, 7}, Qt::red);
    const QString tall = writePicture(dir, "tall.jpg", {5, 40}, Qt::red);
    TestMainDlg dlg;
    // The spy shows the whole batch is reported once, even though two of its four files were
    // skipped.
    QSignalSpy added(&dlg, &CMainDlg::picturesAdded);
    BoxAnswerer boxes;
    // The text file and the missing path are passed over without any box, and the kept rows are
    // numbered 0 and 1 with no gap.
    addPictures(dlg, {wide, text.fileName(), dir.filePath("missing.png"), tall});
    QCOMPARE(added.size(), 1);
    QCOMPARE(control<QTableWidget>(dlg, IdPictureList)->rowCount(), 2);
    QCOMPARE(cell(dlg, 0, 0), QStringLiteral("0"));
    QCOMPARE(cell(dlg, 0, 1), QStringLiteral("30*7"));
    QCOMPARE(cell(dlg, 1, 0), QStringLiteral("1"));  // the skipped files used no number
    QCOMPARE(cell(dlg, 1, 1), QStringLiteral("5*40"));
    QCOMPARE(cell(dlg, 1, 2), tall);
    QCOMPARE(control<QLabel>(dlg, IdPictureCount)->text(), QStringLiteral("图片总数:2"));
    QVERIFY(boxes.boxes.isEmpty());
}

void MainDlgTest::removeWithNothingSelected() {
    const QString a = writePicture(QDir(m_dir.path()), "r.png", {4, 4}, Qt::red);
    TestMainDlg dlg;
    addPictures(dlg, {a});
    BoxAnswerer boxes;
    click(dlg, IdRemovePicture);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("没有条目被选择到\n"));
    // This refusal carries a fixed caption of its own instead of the application's name, and that
    // caption must still fit the box.
    QCOMPARE(boxes.boxes[0].caption, QStringLiteral("Veyra:"));
    QVERIFY(boxes.boxes[0].captionFits);
    QCOMPARE(control<QTableWidget>(dlg, IdPictureList)->rowCount(), 1);
    QCOMPARE(control<QLabel>(dlg, IdPictureCount)->text(), QStringLiteral("图片总数:1"));
}

void MainDlgTest::removeTakesLowestSelectedRow() {
    const QString a = writePicture(QDir(m_dir.path()), "r.png", {4, 4}, Qt::red);
    TestMainDlg dlg;
    addPictures(dlg, {a, a, a, a});
    // Rows 1, 2 and 3 are selected in this order, but one click removes only the lowest, row 1.
    // The old row 2 moves up into row 1 and keeps its number, "2".
    selectRows(dlg, {3, 1, 2});
    click(dlg, IdRemovePicture);
    auto* list = control<QTableWidget>(dlg, IdPictureList);
    QCOMPARE(list->rowCount(), 3);
    QCOMPARE(cell(dlg, 1, 0), QStringLiteral("2"));
    QCOMPARE(list->selectionModel()->selectedRows().size(), 2);  // the others stay selected
    QCOMPARE(control<QLabel>(dlg, IdPictureCount)->text(), QStringLiteral("图片总数:3"));
}

void MainDlgTest::removeAllRestartsNumbering() {
    const QString a = writePicture(QDir(m_dir.path()), "r.png", {4, 4}, Qt::red);
    TestMainDlg dlg;
    addPictures(dlg, {a, a});
    // After Remove All the list is empty and the next picture added is numbered 0 again.
    click(dlg, IdRemoveAll);
    QCOMPARE(control<QTableWidget>(dlg, IdPictureList)->rowCount(), 0);
    QCOMPARE(control<QLabel>(dlg, IdPictureCount)->text(), QStringLiteral("图片总数:0"));
    addPictures(dlg, {a});
    QCOMPARE(cell(dlg, 0, 0), QStringLiteral("0"));
}

void MainDlgTest::removeAllCancelsPicturesBeingAdded() {
    QStringList big;
    // Four 1600×1200 pictures take long enough to decode that Remove All arrives while they are
    // still being added; that is why no row is listed yet.
    for (int i = 0; i < 4; ++i)
        big << writePicture(QDir(m_dir.path()), QStringLiteral("big%1.png").arg(i), {1600, 1200}, Qt::darkGreen);
    const QString small = writePicture(QDir(m_dir.path()), "small.png", {4, 4}, Qt::red);
    TestMainDlg dlg;
    dlg.nextFiles = big;
    click(dlg, IdAddPictures);
    QVERIFY(dlg.isAddingPictures());
    QCOMPARE(control<QTableWidget>(dlg, IdPictureList)->rowCount(), 0);
    click(dlg, IdRemoveAll);
    QVERIFY(!dlg.isAddingPictures());
    // The list takes up again from nothing: what the decodes begun before
    // the removal still find never reaches it.
    addPictures(dlg, {small});
    QCOMPARE(control<QTableWidget>(dlg, IdPictureList)->rowCount(), 1);
    QCOMPARE(cell(dlg, 0, 0), QStringLiteral("0"));
    QCOMPARE(cell(dlg, 0, 2), small);
    QCOMPARE(control<QLabel>(dlg, IdPictureCount)->text(), QStringLiteral("图片总数:1"));
}

namespace {

// Grabs the widget as it is drawn and returns the centre pixel; a 200×100 frame is read at (100,
// 50).
QColor middleOf(QWidget* w) {
    const QImage image = w->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Returns the top-left pixel, which shows whether the picture also covers the frame's outline.
QColor cornerOf(QWidget* w) { return w->grab().toImage().pixelColor(0, 0); }

}  // namespace

void MainDlgTest::previewShowsSelectionAndKeepsItOnRepaint() {
    const QString wide = writePicture(QDir(m_dir.path()), "wideRed.png", {300, 20}, Qt::red);
    const QString tall = writePicture(QDir(m_dir.path()), "tallGreen.png", {20, 300}, Qt::green);
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    PreviewFrame* preview = dlg.preview();
    // The empty frame's centre is not red, so a red centre afterwards can only come from the
    // picture.
    const QColor defaultMiddle = middleOf(preview);
    QVERIFY(defaultMiddle != QColor(Qt::red));

    addPictures(dlg, {wide, tall});
    // Clicking a row selects it; its picture fills the whole frame, outline included.
    auto* list = control<QTableWidget>(dlg, IdPictureList);
    QSignalSpy shown(preview, &PreviewFrame::pictureShown);
    // Clicks the centre of the resolution cell in row 0, which selects the whole row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0, 1)).center());
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown[0][0].toString(), wide);
    QCOMPARE(middleOf(preview), QColor(Qt::red));
    QCOMPARE(cornerOf(preview), QColor(Qt::red));
    dlg.repaint();
    QCOMPARE(middleOf(preview), QColor(Qt::red));

    // Another row joins the selection: it is the one shown.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualItemRect(list->item(1, 1)).center());
    QTRY_COMPARE(shown.size(), 2);
    QCOMPARE(middleOf(preview), QColor(Qt::green));
    // Clicking a row that is already selected shows nothing new.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualItemRect(list->item(1, 1)).center());
    // The first Ctrl-click deselected row 1 and showed nothing. This second one selects it again,
    // which counts as a new selection and shows it once more.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualItemRect(list->item(1, 1)).center());
    QTRY_VERIFY(!preview->isLoading());
    QCOMPARE(shown.size(), 3);  // deselected, then newly selected again
}

// The second picture's file is deleted after listing. Selecting its row must leave the first
// picture, red, still shown.
void MainDlgTest::previewIgnoresUndecodableRow() {
    const QString red = writePicture(QDir(m_dir.path()), "shown.png", {10, 10}, Qt::red);
    const QString gone = writePicture(QDir(m_dir.path()), "deleted.png", {10, 10}, Qt::blue);
    TestMainDlg dlg;
    dlg.show();
    addPictures(dlg, {red, gone});
    QVERIFY(QFile::remove(gone));
    PreviewFrame* preview = dlg.preview();
    selectRows(dlg, {0});
    QTRY_VERIFY(!preview->isLoading());
    QCOMPARE(middleOf(preview), QColor(Qt::red));
    selectRows(dlg, {1});
    QTRY_VERIFY(!preview->isLoading());
    QCOMPARE(middleOf(preview), QColor(Qt::red));
}

void MainDlgTest::longPathIsListedAndPreviewed() {
    // Longer than any fixed name buffer: three folders of 200 characters.
    QDir deep(m_dir.path());
    // Each pass makes a folder of 200 copies of one letter and enters it. Three levels plus the
    // file name give a path longer than 600 characters.
    for (char c : {'a', 'b', 'c'}) {
        const QString name(200, QLatin1Char(c));
        QVERIFY(deep.mkdir(name) && deep.cd(name));
    }
    const QString path = writePicture(deep, "深.png", {12, 12}, Qt::red);
    QVERIFY(path.size() > 600);
    TestMainDlg dlg;
    dlg.show();
    addPictures(dlg, {path});
    QCOMPARE(cell(dlg, 0, 2), path);
    selectRows(dlg, {0});
    QTRY_VERIFY(!dlg.preview()->isLoading());
    QCOMPARE(middleOf(dlg.preview()), QColor(Qt::red));
}

void MainDlgTest::helpAboutAndContextMenu() {
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QStringList opened;
    QTimer closer;
    // One timer handles both the popup menu and the dialogs. The clicks below block inside each
    // dialog's own loop, and this timer fires inside that loop to close it.
    connect(&closer, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            const QList<QAction*> actions = menu->actions();
            QCOMPARE(actions.size(), 2);
            QVERIFY(actions[0]->isSeparator());
            QCOMPARE(actions[1]->text(), QStringLiteral("关于 Qelvar(&A)..."));
            // Choosing the menu's about entry with Return opens the about dialog a second time,
            // which is the third entry noted.
            menu->setActiveAction(actions[1]);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == &dlg) return;
        // Each modal dialog is noted by its type; "other" records any dialog not expected here.
        opened << (dynamic_cast<CHelpDlg*>(modal) ? "help" : dynamic_cast<CAboutDlg*>(modal) ? "about" : "other");
        static_cast<QDialog*>(modal)->reject();
    });
    closer.start(10);
    click(dlg, IdHelp);
    click(dlg, IdAbout);
    // Sent synchronously at (5, 5) in the window, so the menu opens and closes before sendEvent
    // returns.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dlg.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&dlg, &event);
    QCOMPARE(opened, QStringList({"help", "about", "about"}));
    QVERIFY(dlg.isVisible());
}

// Creates the application and runs every private slot in declaration order, with init before each
// one.
QTEST_MAIN(MainDlgTest)
#include "MainDlgTest.moc"
