// The platform's dialogs as the window opens them: the "+" file dialog, the
// folder browser of "...", and Qt's own texts in the user's language.
#include "ui/CMainDlg.h"
#include "ui/ControlIds.h"
#include "ui/FolderBrowser.h"
#include "ui/QtTranslations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <memory>

using namespace qelvar::ui;

namespace {

// Writes a screenshot only when QELVAR_SCREENSHOT_DIR is set and not empty, so ordinary runs leave
// no image files behind.
void saveScreenshot(QWidget& window, const QString& name) {
    const QString dir = qEnvironmentVariable("QELVAR_SCREENSHOT_DIR");
    if (!dir.isEmpty()) window.grab().save(QDir(dir).filePath(name));
}

// Waits, serving events, until the condition holds; false after five seconds.
bool waitFor(const std::function<bool()>& condition) {
    // Makes at most 500 waits of 10 ms, which is the five seconds. The last call to the condition
    // decides the result, so a condition that turns true during the final wait still counts.
    for (int i = 0; i < 500 && !condition(); ++i) QTest::qWait(10);
    return condition();
}

// Runs `inside` on the first modal window of type W that `open` shows, from
// within its modal loop; `inside` must close it.
template <typename W>
void whileOpen(const std::function<void()>& open, const std::function<void(W&)>& inside) {
    // open() blocks in the dialog's modal loop, so the check has to come from a timer that fires
    // inside that loop. Setting done and stopping the timer before calling inside makes inside run
    // only once, even though inside itself serves events, for example through waitFor.
    QTimer poll;
    bool done = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* window = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!window || done) return;
        done = true;
        poll.stop();
        inside(*window);
    });
    poll.start(10);
    // Returns only after the modal window has closed, so inside must accept or reject it. If no
    // window of type W ever becomes the active modal widget, inside never runs.
    open();
}

// Counts the rows under the view's root index, which are the entries of the folder shown, not the
// model's top level. Column 0 holds each entry's name.
QStringList listedNames(const QListView& view) {
    QStringList names;
    const QAbstractItemModel* model = view.model();
    for (int row = 0; row < model->rowCount(view.rootIndex()); ++row)
        names << model->index(row, 0, view.rootIndex()).data().toString();
    return names;
}

// Looks up the dialog's first button box and returns its first button with the given role, or
// nullptr when no button has that role.
QPushButton* buttonOf(QFileDialog& dialog, QDialogButtonBox::ButtonRole role) {
    for (QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons())
        if (dialog.findChild<QDialogButtonBox*>()->buttonRole(button) == role)
            return qobject_cast<QPushButton*>(button);
    return nullptr;
}

}  // namespace

class PlatformDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Names without a dot are files like any other here: "+" offers them.
    void plusOffersEveryFile() {
        // "scan" has no extension and is saved with the PNG format given explicitly. Together with
        // b.png it gives the dialog two files to list.
        QTemporaryDir dir;
        QImage picture(8, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(dir.filePath(QStringLiteral("scan")), "PNG"));
        QVERIFY(picture.save(dir.filePath(QStringLiteral("b.png"))));

        CMainDlg dlg;
        dlg.show();
        QStringList filters, listed;
        whileOpen<QFileDialog>(
            [&] { QTest::mouseClick(dlg.findChild<QWidget*>(controlName(IdAddPictures)), Qt::LeftButton); },
            [&](QFileDialog& files) {
                filters = files.nameFilters();
                files.setDirectory(dir.path());
                auto* view = files.findChild<QListView*>(QStringLiteral("listView"));
                // The view can fill after setDirectory returns, so the test waits until both files
                // are listed before reading the names.
                waitFor([&] { return listedNames(*view).size() == 2; });
                listed = listedNames(*view);
                // Typing the bare name and accepting picks the dotless file, which the window must
                // still load as a picture.
                QTest::keyClicks(files.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), QStringLiteral("scan"));
                saveScreenshot(files, QStringLiteral("add-pictures.png"));
                buttonOf(files, QDialogButtonBox::AcceptRole)->click();
            });
        // The single filter's pattern is "*", so no file is hidden for lacking an image extension.
        QCOMPARE(filters, QStringList{QStringLiteral("大部分图像文件都支持哦 (*)")});
        listed.sort();
        QCOMPARE(listed, QStringList({"b.png", "scan"}));
        QTRY_VERIFY(!dlg.isAddingPictures());
        auto* list = dlg.findChild<QTableWidget*>(controlName(IdPictureList));
        QCOMPARE(list->rowCount(), 1);
        // The size column reads width*height, so the 8 × 4 picture shows as "8*4".
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("8*4"));
        QCOMPARE(list->item(0, 2)->text(), dir.filePath(QStringLiteral("scan")));
    }

    // The title text inside the browser, both lines of it, above a folder
    // view that starts at home; Cancel keeps the folder chosen before.
    void folderBrowser() {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("out")));
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        CMainDlg dlg;
        dlg.show();
        QWidget* browse = dlg.findChild<QWidget*>(controlName(IdBrowseFolder));
        QString title, startFolder;
        bool titleShownWhole = false;
        whileOpen<FolderBrowser>(
            [&] { QTest::mouseClick(browse, Qt::LeftButton); },
            [&](FolderBrowser& browser) {
                QVERIFY(QTest::qWaitForWindowExposed(&browser));
                QLabel* label = browser.titleLabel();
                title = label->text();
                const QRect inside = browser.rect();
                // The title counts as shown whole when it is visible, lies inside the browser, is
                // at least as tall as its wrapped text needs at its width, and ends above the
                // folder view.
                titleShownWhole = label->isVisible() && inside.contains(label->geometry()) &&
                                  label->height() >= label->heightForWidth(label->width()) &&
                                  label->geometry().bottom() < browser.folderView()->geometry().top();
                startFolder = browser.folderView()->directory().absolutePath();
                saveScreenshot(browser, QStringLiteral("folder-browser.png"));
                // Typing "out" and accepting chooses that subfolder of the new home.
                QTest::keyClicks(browser.folderView()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")),
                                 QStringLiteral("out"));
                buttonOf(*browser.folderView(), QDialogButtonBox::AcceptRole)->click();
            });
        QCOMPARE(title, QString::fromUtf8(kFolderBrowserTitle));
        QVERIFY(title.contains(QLatin1Char('\n')));
        QVERIFY(titleShownWhole);
        QCOMPARE(startFolder, QDir(home.path()).absolutePath());
        const QString chosen = QDir(home.path()).filePath(QStringLiteral("out"));
        QCOMPARE(dlg.destFolder(), chosen);

        // The second opening is cancelled; the destination must stay at the folder chosen the
        // first time.
        whileOpen<FolderBrowser>(
            [&] { QTest::mouseClick(browse, Qt::LeftButton); },
            [&](FolderBrowser& browser) { buttonOf(*browser.folderView(), QDialogButtonBox::RejectRole)->click(); });
        QCOMPARE(dlg.destFolder(), chosen);
        qputenv("HOME", savedHome);
    }

    // Qt's stock texts follow the locale; the program's own stay as written.
    void qtTextsInTheUserLanguage_data() {
        // Each row gives a locale, whether a Qt translator is expected to load, and the stock
        // Cancel and Undo texts expected under it.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("translated");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("undo");
        QTest::newRow("Chinese") << "zh_CN" << true << "取消"
                                 << "撤消(&U)";
        QTest::newRow("Chinese, Taiwan") << "zh_TW" << true << "取消"
                                         << "復原(&U)";
        QTest::newRow("German") << "de_DE" << true << "Abbrechen"
                                << "&Rückgängig";
        // For the "C" locale no catalogue loads and Qt's English texts stay.
        QTest::newRow("no translation") << "C" << false << "Cancel"
                                        << "&Undo";
    }

    void qtTextsInTheUserLanguage() {
        QFETCH(QString, locale);
        QFETCH(bool, translated);
        QFETCH(QString, cancel);
        QFETCH(QString, undo);
        std::unique_ptr<QTranslator> translator(InstallQtTranslations(QLocale(locale)));
        QCOMPARE(translator != nullptr, translated);

        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("qelvar"), QStringLiteral("text"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), cancel);
        QLineEdit edit;
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        // The standard menu's first action is Undo. Taking the part before the tab drops the
        // shortcut text that follows it.
        QCOMPARE(menu->actions().value(0)->text().section(QLatin1Char('\t'), 0, 0), undo);

        CMainDlg dlg;
        // Whatever the locale, the program's own button texts stay in their written Chinese.
        QCOMPARE(dlg.findChild<QPushButton*>(controlName(IdStart))->text(), QStringLiteral("开始分割"));
        QCOMPARE(dlg.findChild<QPushButton*>(controlName(IdCancel))->text(), QStringLiteral("离开"));
        // Screenshots of the translated browser and message box are taken for zh_CN only.
        if (locale == QLatin1String("zh_CN")) {
            FolderBrowser browser(QString::fromUtf8(kFolderBrowserTitle));
            browser.show();
            QVERIFY(QTest::qWaitForWindowExposed(&browser));
            saveScreenshot(browser, QStringLiteral("folder-browser-zh_CN.png"));
            box.show();
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            saveScreenshot(box, QStringLiteral("message-box-zh_CN.png"));
        }
        // The translator is removed before the unique_ptr deletes it, so the next data row starts
        // with no catalogue installed.
        if (translator) QCoreApplication::removeTranslator(translator.get());
    }
};

// Creates the application and runs each slot, running qtTextsInTheUserLanguage once for every row
// of its data function.
QTEST_MAIN(PlatformDialogsTest)
#include "PlatformDialogsTest.moc"
