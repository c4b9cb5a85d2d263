// The Help and About dialogs as the main window opens them: their controls
// and texts, the Help picture at its own size, the links and where they
// lead, and the compiled help file.
#include "ui/CAboutDlg.h"
#include "ui/CHelpDlg.h"
#include "ui/DialogUnits.h"
#include "ui/PictureImage.h"
#include "ui/ResourcePicture.h"
#include "ui/Skin.h"
#include "ui/Translations.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace qelvar::ui;

namespace {

// Searches every descendant label, not only direct children, and returns the first whose text
// matches exactly; it returns nullptr when none does, so callers wrap the result in QVERIFY.
QLabel* labelWithText(QWidget& dialog, const QString& text) {
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text() == text) return label;
    return nullptr;
}

// Every text of the dialog shows whole: one-line texts fit their width and
// height, wrapped ones fit their height at their width.
void checkNoTextIsClipped(QWidget& dialog) {
    // Empty and hidden labels are skipped because they draw nothing; every other label must also
    // lie wholly inside the dialog's rectangle.
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text().isEmpty() || label->isHidden()) continue;
        const QFontMetrics metrics(label->font());
        const QRect box = label->contentsRect();
        // A wrapped label's width comes from the layout, so it is asked how tall it needs to be at
        // that width; a one-line label is measured against its contents rectangle, which leaves
        // out frame and margins.
        if (label->wordWrap()) {
            QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(label->text()));
        } else {
            QVERIFY2(metrics.horizontalAdvance(label->text()) <= box.width(), qPrintable(label->text()));
            QVERIFY2(metrics.height() <= box.height(), qPrintable(label->text()));
        }
        QVERIFY2(dialog.rect().contains(label->geometry()), qPrintable(label->text()));
    }
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        const QFontMetrics metrics(button->font());
        // A button must leave at least 8 pixels beyond its text's advance, so a text that only
        // just fits still fails; hidden buttons are checked too.
        QVERIFY2(metrics.horizontalAdvance(button->text()) + 8 <= button->width(), qPrintable(button->text()));
        QVERIFY(dialog.rect().contains(button->geometry()));
    }
}

void saveScreenshot(QWidget& dialog, const QString& name) {
    // A screenshot is written only when QELVAR_SCREENSHOT_DIR is set; once it is set, a save that
    // fails makes the test fail.
    const QString dir = qEnvironmentVariable("QELVAR_SCREENSHOT_DIR");
    if (!dir.isEmpty()) QVERIFY(dialog.grab().save(dir + QLatin1Char('/') + name));
}

// Supplies the hooks that CHyperLink::s_desktop holds. It records every URL offered to the opener
// and counts beeps; the other two hooks answer with an empty optional and kOpenedOk.
struct FakeDesktop {
    QList<QUrl> opened;
    QString opensOnly;  // when set, the opener takes only files ending so ("-": nothing)
    int beeps = 0;
    // The hooks capture this, so they work only while this object lives; the test keeps it as the
    // member m_fake, and cleanup puts the saved hooks back.
    LinkDesktop desktop() {
        return {[this](const QUrl& url) {
                    opened << url;
                    // The URL is recorded before the answer. With opensOnly ".html", help.chm is
                    // recorded and refused, while help/index.html is recorded and accepted; "-"
                    // ends no path used here, so every open fails.
                    return opensOnly.isEmpty() || url.path().endsWith(opensOnly);
                },
                [] { return std::optional<QString>(); }, [](const QString&, const QStringList&) { return kOpenedOk; },
                [this] { ++beeps; }};
    }
};

// Clicks the link; the texts of the message boxes this opens, each closed with OK.
QStringList boxesAfterClicking(CHyperLink* link) {
    // While a message box is open, QTest::mouseClick does not return until the box closes. This 10
    // ms timer fires inside the box's own event loop, records the text and closes the box with OK,
    // so each box opened by the click is collected in order.
    QStringList texts;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    // The timer stops when poll goes out of scope, so only boxes from this click are gathered.
    poll.start(10);
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, 2));
    return texts;
}

// Puts empty files beside the test program, where a bare link target is
// looked for, and takes them away again.
class PlantedBesideProgram {
public:
    // Missing folders such as help/ are made first. Only files that open are remembered, so
    // path(i) counts only those, and the destructor removes only them. Folders it makes are left
    // in place.
    explicit PlantedBesideProgram(const QStringList& names) {
        const QDir dir(QCoreApplication::applicationDirPath());
        for (const QString& name : names) {
            const QString path = dir.filePath(name);
            dir.mkpath(QFileInfo(path).path());
            QFile file(path);
            // Opening an existing file for writing empties it, and the destructor then removes it.
            if (file.open(QIODevice::WriteOnly)) m_paths << path;
        }
    }
    ~PlantedBesideProgram() {
        for (const QString& path : m_paths) QFile::remove(path);
    }
    // QStringList::value gives an empty string for an index out of range.
    QString path(int i) const { return m_paths.value(i); }

private:
    QStringList m_paths;
};

}  // namespace

class HelpAboutTest : public QObject {
    Q_OBJECT

private:
    // init replaces this before each test, so each test starts with nothing opened and zero beeps.
    FakeDesktop m_fake;
    LinkDesktop m_savedDesktop;

private slots:
    // initTestCase runs once before all tests and keeps the program's own hooks; init installs a
    // fresh fake before each test, and cleanup restores the saved hooks after it.
    void initTestCase() { m_savedDesktop = CHyperLink::s_desktop; }
    void init() {
        // m_fake is reset before desktop() is taken, so the new hooks capture the address of the
        // member that the test then reads.
        m_fake = FakeDesktop{};
        CHyperLink::s_desktop = m_fake.desktop();
    }
    void cleanup() { CHyperLink::s_desktop = m_savedDesktop; }

    void helpDialog() {
        CHelpDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Geometry is compared in template units turned into pixels by DialogUnits, not in fixed
        // pixels.
        const DialogUnits units;

        QCOMPARE(dialog.windowTitle(), QStringLiteral("Qelvar V2.0正式版 Kettmor Durnholt"));
        QCOMPARE(dialog.size(), units.size(253, 213));

        // Controls are found by object names that hold the template's numeric ids as strings.
        auto* leave = dialog.findChild<QPushButton*>(QStringLiteral("2"));
        QVERIFY(leave);
        QCOMPARE(leave->text(), QStringLiteral("离开"));
        QCOMPARE(leave->geometry(), units.rect(102, 192, 50, 14));

        // The picture at its own pixel size, from where the template puts it.
        auto* picture = dialog.findChild<QFrame*>(QStringLiteral("1023"));
        QVERIFY(picture);
        // Only the top-left corner comes from template units; the size is the picture's own 320 by
        // 240 pixels.
        QCOMPARE(picture->geometry(), QRect(units.rect(18, 7, 0, 0).topLeft(), QSize(320, 240)));

        auto* link = dialog.findChild<CHyperLink*>(QStringLiteral("1019"));
        QVERIFY(link);
        QCOMPARE(link->text(), QStringLiteral("点击我打开帮助文档"));
        QCOMPARE(link->toolTip(), QStringLiteral("help.chm"));
        QCOMPARE(link->GetTarget(), QStringLiteral("help.chm"));
        QCOMPARE(link->GetStyle(), CHyperLink::kDefaultStyle);
        QVERIFY(link->font().underline());
        QVERIFY(link->isVisible());
        QCOMPARE(link->pos(), units.rect(90, 180, 0, 0).topLeft());
        // The link is exactly as wide as its text's advance, with no padding.
        QCOMPARE(link->width(), QFontMetrics(link->font()).horizontalAdvance(link->text()));

        checkNoTextIsClipped(dialog);
        saveScreenshot(dialog, QStringLiteral("help.png"));
    }

    // One picture pixel to one screen pixel: the drawn control is the decoded picture.
    void helpPictureIsDrawnAtItsOwnSize() {
        CHelpDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        qelvar::kit::Picture picture;
        QVERIFY(loadResourcePicture(picture, QStringLiteral(":/JPG/129")));
        // Both images are converted to RGB32 so that QCOMPARE compares pixels and not a difference
        // of format.
        const QImage expected = toQImage(picture).convertToFormat(QImage::Format_RGB32);
        const QImage shown =
            dialog.findChild<QFrame*>(QStringLiteral("1023"))->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), expected.size());
        QCOMPARE(shown, expected);
    }

    // Without its picture the control shows only its frame, which is black,
    // under the skin's sheet as well.
    void helpFrameIsBlackWithoutThePicture() {
        // Init and loading the skin must succeed before its "Dialog" sheet can be read. The loop
        // then runs once with no sheet and once with that sheet.
        QVERIFY(Skin::Init(QStringLiteral("SDI")));
        QVERIFY(Skin::LoadFromResource(QStringLiteral("TUSK"), QStringLiteral("SKINMAGIC")));
        for (const QString& sheet : {QString(), Skin::LookSheet(QStringLiteral("Dialog"))}) {
            qApp->setStyleSheet(sheet);
            CHelpDlg dialog;
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            auto* picture = dialog.findChild<QFrame*>(QStringLiteral("1023"));
            picture->removeEventFilter(&dialog);  // the dialog's drawing of the picture, as when it does not load
            const QImage shown = picture->grab().toImage();
            // The sheet is cleared right after the grab, so the next pass and later tests do not
            // run under it.
            qApp->setStyleSheet(QString());
            // The top-left corner, the middle of the top edge, the middle of the left edge and the
            // bottom-right corner must be black, and the centre must not, so the black is only the
            // frame.
            for (const QPoint& edge : {QPoint(0, 0), QPoint(shown.width() / 2, 0), QPoint(0, shown.height() / 2),
                                       QPoint(shown.width() - 1, shown.height() - 1)})
                QCOMPARE(shown.pixelColor(edge), QColor(Qt::black));
            QVERIFY(shown.pixelColor(shown.width() / 2, shown.height() / 2) != QColor(Qt::black));
            if (sheet.isEmpty()) saveScreenshot(dialog, QStringLiteral("help-without-picture.png"));
        }
    }

    void helpClosesWithLeaveAndEscape() {
        CHelpDlg byButton;
        byButton.show();
        QTest::mouseClick(byButton.findChild<QPushButton*>(QStringLiteral("2")), Qt::LeftButton);
        // The leave button rejects the dialog, so result() reads Rejected.
        QCOMPARE(byButton.result(), int(QDialog::Rejected));
        QVERIFY(!byButton.isVisible());

        CHelpDlg byKey;
        byKey.show();
        QTest::keyClick(&byKey, Qt::Key_Escape);
        QVERIFY(!byKey.isVisible());
    }

    // The link opens the help installed beside the program, whatever folder is current.
    void helpLinkOpensTheInstalledHelp() {
        // The current folder and the program's folder each get a help.chm, so the test can tell
        // which one the link takes.
        QTemporaryDir current;
        QFile planted(current.filePath(QStringLiteral("help.chm")));
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.close();
        const QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/help.chm");
        // QFile::copy does not overwrite, so any earlier copy is removed first.
        QFile::remove(installed);
        QVERIFY(QFile::copy(planted.fileName(), installed));
        const QString before = QDir::currentPath();
        QDir::setCurrent(current.path());

        CHelpDlg dialog;
        dialog.show();
        auto* link = dialog.findChild<CHyperLink*>(QStringLiteral("1019"));
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, 2));
        // The current folder and the installed file are restored straight after the click, before
        // any check can end the test.
        QDir::setCurrent(before);
        QFile::remove(installed);

        // Exactly one URL is opened: the file beside the program.
        QCOMPARE(m_fake.opened, QList<QUrl>{QUrl::fromLocalFile(installed)});
        QVERIFY(link->IsVisited());
    }

    // No viewer for compiled help (a fresh desktop here has none): the same
    // pages open as HTML, and only when nothing opens those either does the
    // link complain. The About link never fails in silence either.
    void linksThatCannotOpen() {
        // path(0) is the compiled help and path(1) is the HTML index.
        PlantedBesideProgram planted({QStringLiteral("help.chm"), QStringLiteral("help/index.html")});
        {
            CHelpDlg dialog;
            dialog.show();
            auto* link = dialog.findChild<CHyperLink*>(QStringLiteral("1019"));
            m_fake.opensOnly = QStringLiteral(".html");
            // With ".html" accepted, the compiled help is refused and the HTML page opens: two
            // URLs in that order, and no box.
            QCOMPARE(boxesAfterClicking(link), QStringList());
            QCOMPARE(m_fake.opened,
                     (QList<QUrl>{QUrl::fromLocalFile(planted.path(0)), QUrl::fromLocalFile(planted.path(1))}));
            QVERIFY(link->IsVisited());

            // Nothing opens them: the box says where the pages are, so they
            // can still be opened by hand.
            m_fake.opensOnly = QStringLiteral("-");
            const QStringList boxes = boxesAfterClicking(link);
            QCOMPARE(boxes, QStringList{QStringLiteral("帮助文件: ") + QDir::toNativeSeparators(planted.path(1))});
            // The click that failed to open anything beeped once.
            QCOMPARE(m_fake.beeps, 1);
        }
        {
            // Only the compiled file is there: that is where the help is.
            QFile::remove(planted.path(1));
            CHelpDlg dialog;
            dialog.show();
            m_fake.opensOnly = QStringLiteral("-");
            QCOMPARE(boxesAfterClicking(dialog.findChild<CHyperLink*>(QStringLiteral("1019"))),
                     QStringList{QStringLiteral("帮助文件: ") + QDir::toNativeSeparators(planted.path(0))});
        }
        CAboutDlg about;
        about.show();
        const QStringList boxes = boxesAfterClicking(about.findChild<CHyperLink*>(QStringLiteral("1027")));
        // opensOnly is still "-", so the About link fails as well; the box joins a fixed prefix
        // with OpenErrorText(kNoAssociation).
        QCOMPARE(boxes, QStringList{QStringLiteral("Can't open link:\n\n") + OpenErrorText(kNoAssociation)});
        // Beeps add up over the whole test because m_fake is reset only between tests: one from
        // each failing help click and one from the About link.
        QCOMPARE(m_fake.beeps, 3);
    }

    // The pages in the window's language: an English window opens the
    // English pages, a Chinese one the compiled help, then its pages; the box
    // that says where the help is names the pages the window would open.
    void helpInTheWindowsLanguage_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("opens");  // beside the program, in the order tried
        QTest::addColumn<QString>("box");
        // zh_CN and C try the compiled help and then the HTML index; en_US and de_DE try only the
        // English index. The box column is a format with %1 for the path.
        QTest::newRow("Chinese") << "zh_CN" << QStringList{"help.chm", "help/index.html"} << "帮助文件: %1";
        QTest::newRow("C") << "C" << QStringList{"help.chm", "help/index.html"} << "帮助文件: %1";
        QTest::newRow("English") << "en_US" << QStringList{"help/en/index.html"} << "Help file: %1";
        QTest::newRow("German") << "de_DE" << QStringList{"help/en/index.html"} << "Help file: %1";
    }
    void helpInTheWindowsLanguage() {
        QFETCH(QString, locale);
        QFETCH(QStringList, opens);
        QFETCH(QString, box);
        // The translator for the row's locale is owned here and deleted when the row ends.
        std::unique_ptr<QTranslator> translator(InstallTranslations(QLocale(locale)));
        PlantedBesideProgram planted(
            {QStringLiteral("help.chm"), QStringLiteral("help/index.html"), QStringLiteral("help/en/index.html")});
        const QDir programDir(QCoreApplication::applicationDirPath());
        CHelpDlg dialog;
        dialog.show();
        auto* link = dialog.findChild<CHyperLink*>(QStringLiteral("1019"));
        // The tooltip shows the first name the link tries.
        QCOMPARE(link->toolTip(), opens.first());
        // Every open fails, so the link tries each name in turn and then shows one box naming the
        // last one tried.
        m_fake.opensOnly = QStringLiteral("-");
        const QStringList boxes = boxesAfterClicking(link);
        QList<QUrl> tried;
        for (const QString& name : opens) tried << QUrl::fromLocalFile(programDir.filePath(name));
        QCOMPARE(m_fake.opened, tried);
        // The box gives the program folder's path to the last name tried, with native separators.
        QCOMPARE(boxes, QStringList{box.arg(QDir::toNativeSeparators(programDir.filePath(opens.last())))});
    }

    void aboutDialog() {
        CAboutDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const DialogUnits units;

        QCOMPARE(dialog.windowTitle(), QStringLiteral("Qelvar V2.0 正式版"));
        QCOMPARE(dialog.size(), units.size(235, 126));

        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("1"));
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("确定"));
        // OK is the default button, so Enter accepts the dialog.
        QVERIFY(ok->isDefault());

        QVERIFY(labelWithText(dialog, QStringLiteral("Qelvar V2.0 正式版")));
        QLabel* invitation = labelWithText(dialog, QStringLiteral("如有何建议，问题或发现Bug请联系本人QQ或e-mail:"));
        QVERIFY(invitation);
        QCOMPARE(invitation->pos(), units.rect(39, 44, 0, 0).topLeft());
        // Each flag needs only one label that matches; for rights, both parts must be in the same
        // label.
        bool rights = false, mail = false;
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            rights = rights ||
                     (label->text().contains(QStringLiteral("2008")) && label->text().contains(QStringLiteral("版权")));
            mail = mail || label->text().contains(QStringLiteral("@example.com"));
        }
        QVERIFY(rights);
        QVERIFY(mail);

        auto* site = dialog.findChild<CHyperLink*>(QStringLiteral("1027"));
        QVERIFY(site);
        QCOMPARE(site->text(), QStringLiteral("业务联系 详情点击www.example.com"));
        QCOMPARE(site->toolTip(), QStringLiteral("www.example.com"));
        QVERIFY(site->isVisible());
        QVERIFY(site->font().underline());

        // Bound and set up like the visible one, but never shown.
        auto* more = dialog.findChild<CHyperLink*>(QStringLiteral("1028"));
        QVERIFY(more);
        QCOMPARE(more->text(), QStringLiteral("详情点击："));
        QCOMPARE(more->GetTarget(), QStringLiteral("www.example.com"));
        QCOMPARE(more->toolTip(), QStringLiteral("www.example.com"));
        QVERIFY(more->font().underline());
        QVERIFY(more->isHidden());

        QTest::mouseClick(site, Qt::LeftButton, {}, QPoint(2, 2));
        // A bare host name as the target is opened as an http URL.
        QCOMPARE(m_fake.opened, QList<QUrl>{QUrl(QStringLiteral("http://www.example.com"))});

        checkNoTextIsClipped(dialog);
        saveScreenshot(dialog, QStringLiteral("about.png"));

        // Escape closes the About dialog just as it closes Help.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }

    // Under an application style sheet (the skin) the links still take the
    // dialog's font and fit to the text they draw.
    void linksKeepTheDialogFontUnderAStyleSheet() {
        // The sheet is in force only while both dialogs are built, and is cleared before any
        // check.
        qApp->setStyleSheet(QStringLiteral("QDialog { background: #f3f4f1; }"));
        CAboutDlg about;
        CHelpDlg help;
        qApp->setStyleSheet(QString());
        // The links of both dialogs are checked together, each against its own parent's font
        // family and point size.
        for (CHyperLink* link : about.findChildren<CHyperLink*>() + help.findChildren<CHyperLink*>()) {
            QCOMPARE(link->font().family(), link->parentWidget()->font().family());
            QCOMPARE(link->font().pointSize(), link->parentWidget()->font().pointSize());
            QCOMPARE(link->width(), QFontMetrics(link->font()).horizontalAdvance(link->text()));
        }
    }

    void everyOpeningShowsUnvisitedLinks() {
        // Each pass builds a fresh dialog, so the click of the first pass must not leave the link
        // visited in the second.
        for (int opening = 0; opening < 2; ++opening) {
            CAboutDlg dialog;
            dialog.show();
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            auto* site = dialog.findChild<CHyperLink*>(QStringLiteral("1027"));
            QVERIFY(!site->IsVisited());
            QCOMPARE(site->CtlColor(), CHyperLink::s_linkColor);
            QTest::mouseClick(site, Qt::LeftButton, {}, QPoint(2, 2));
            // Focus is cleared before the colour is read, so the visited colour is checked while
            // the link does not hold focus.
            site->clearFocus();
            QCOMPARE(site->CtlColor(), CHyperLink::s_visitedColor);
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
            // OK accepts the dialog, which ends each pass.
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
    }

    // The pages a browser shows are the ones the help file is compiled from.
    void helpPagesAreBuiltAsHtml() {
        // The folder comes from the QELVAR_HELP_PAGES_DIR macro, which is also the failure message
        // when index.html cannot be opened.
        const QDir pages(QStringLiteral(QELVAR_HELP_PAGES_DIR));
        QFile index(pages.filePath(QStringLiteral("index.html")));
        QVERIFY2(index.open(QIODevice::ReadOnly), QELVAR_HELP_PAGES_DIR);
        const QString text = QString::fromUtf8(index.readAll());
        // Each of the five pages must be linked from the index by an exact href and must exist in
        // the folder.
        for (const char* page : {"pictures", "settings", "naming", "formats", "messages"}) {
            const QString name = QStringLiteral("%1.html").arg(QLatin1String(page));
            QVERIFY2(text.contains(QStringLiteral("href=\"%1\"").arg(name)), page);
            QVERIFY2(pages.exists(name), page);
        }
        QVERIFY(pages.exists(QStringLiteral("style.css")));
    }

    void helpFileIsBuilt() {
        QFile file(QStringLiteral(QELVAR_HELP_FILE));
        QVERIFY2(file.open(QIODevice::ReadOnly), QELVAR_HELP_FILE);
        // The first eight bytes hold the header: its first four bytes are the signature and the
        // fifth is the version.
        const QByteArray header = file.read(8);
        QCOMPARE(header.left(4), QByteArray("ITSF"));
        QCOMPARE(header.at(4), char(3));  // format version 3

        // Every page is inside, and the messages page explains the program's messages.
        const QString chmls = QStandardPaths::findExecutable(QStringLiteral("chmls"));
        // Without chmls the rest is skipped rather than failed; the header checks have already
        // run.
        if (chmls.isEmpty()) QSKIP("chmls (fp-utils) is not installed");
        QProcess list;
        list.start(chmls, {QStringLiteral("list"), file.fileName()});
        // waitForFinished returns false if the tool does not start or does not finish in time.
        QVERIFY(list.waitForFinished());
        const QString listing = QString::fromUtf8(list.readAllStandardOutput());
        // Each page must appear in the listing under /html/.
        for (const char* page : {"index", "pictures", "settings", "naming", "formats", "messages"})
            QVERIFY2(listing.contains(QStringLiteral("/html/%1.html").arg(QLatin1String(page))), page);

        QTemporaryDir out;
        QProcess extract;
        // The messages page is extracted into a temporary folder, read as UTF-8, and each message
        // must appear word for word, printf placeholders included.
        extract.start(chmls, {QStringLiteral("extract"), file.fileName(), QStringLiteral("/html/messages.html"),
                              out.filePath(QStringLiteral("messages.html"))});
        QVERIFY(extract.waitForFinished());
        QFile page(out.filePath(QStringLiteral("messages.html")));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(page.readAll());
        for (const char* message : {"没有设定保存路径!", "图片质量设置不对!", "文件名不变时刀数必须为0!",
                                    "转换第ID:%d张图片失败", "保存第%d张图片失败", "任务结束"})
            QVERIFY2(text.contains(QString::fromUtf8(message)), message);
    }
};

// QTEST_MAIN builds the application and runs the slots; the moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(HelpAboutTest)
#include "HelpAboutTest.moc"
