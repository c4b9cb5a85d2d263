// Start-up: the splash (size, ticks, early close), the skin's four calls,
// and the whole program coming up and going down through InitInstance,
// with pictures named on its command line.
#include "ui/CMainApp.h"
#include "ui/CMainDlg.h"
#include "ui/CSplashDlg.h"
#include "ui/DialogUnits.h"
#include "ui/PictureImage.h"
#include "ui/ResourcePicture.h"
#include "ui/Skin.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace Skin = qelvar::ui::Skin;

namespace {

// Under the skin's padding and border, the button's text still shows whole.
bool textFitsButton(QPushButton& button) {
    // The option is filled from the button the way painting fills it, so subElementRect sees the
    // same font, state and text. The text's pixel advance is then compared with the contents width
    // left inside padding and border.
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    const QRect contents = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    return QFontMetrics(button.font()).horizontalAdvance(button.text()) <= contents.width();
}

// A timer event is delivered straight and synchronously to the splash, so a test can step the
// countdown without waiting for the real timer.
void sendTick(CSplashDlg& splash) {
    QTimerEvent tick(0);
    QCoreApplication::sendEvent(&splash, &tick);
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    // This runs before each test function. s_ticksLeft is static, so a new splash would otherwise
    // start from what the last test left, such as 0.
    void init() { CSplashDlg::s_ticksLeft = 3; }

    void splashShowsThePictureWithoutFrame() {
        CSplashDlg splash;
        QCOMPARE(splash.size(), QSize(320, 240));
        QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));

        qelvar::kit::Picture picture;
        QVERIFY(qelvar::ui::loadResourcePicture(picture, QStringLiteral(":/JPG/129")));
        // Both images are converted to RGB32, so alpha or format differences cannot fail a
        // pixel-for-pixel match.
        QCOMPARE(splash.grab().toImage().convertToFormat(QImage::Format_RGB32),
                 qelvar::ui::toQImage(picture).convertToFormat(QImage::Format_RGB32));
        // Screenshots are written only when the variable is set; otherwise the test leaves no
        // files.
        const QString dir = qEnvironmentVariable("QELVAR_SCREENSHOT_DIR");
        if (!dir.isEmpty()) QVERIFY(splash.grab().save(dir + QStringLiteral("/splash.png")));
    }

    void splashEndsOnItsThirdTick() {
        CSplashDlg splash;
        splash.show();
        sendTick(splash);
        sendTick(splash);
        QVERIFY(splash.isVisible());
        // Two ticks take the count from 3 to 1, and the splash stays up.
        QCOMPARE(CSplashDlg::s_ticksLeft, 1);
        sendTick(splash);
        QVERIFY(!splash.isVisible());
        // The third tick takes the count to 0 and closes the dialog with result 0.
        QCOMPARE(splash.result(), 0);
        QCOMPARE(CSplashDlg::s_ticksLeft, 0);
    }

    // With its own timer: exec() returns by the ticks, not by the guard.
    void splashEndsByItself() {
        CSplashDlg splash;
        // If the ticks never end the dialog, after 10 s exec returns 42 and the compare fails
        // instead of hanging.
        QTimer::singleShot(10000, &splash, [&] { splash.done(42); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(splash.exec(), 0);
        QCOMPARE(CSplashDlg::s_ticksLeft, 0);
        // The time is only logged, not asserted, so a slow machine cannot fail the test.
        qInfo("splash closed after %lld ms (3 ticks of %d ms)", clock.elapsed(), CSplashDlg::kTickMs);
    }

    void splashClosesEarly_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(QDialog::Rejected);
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(QDialog::Accepted);
    }

    void splashClosesEarly() {
        QFETCH(int, key);
        QFETCH(int, result);
        CSplashDlg splash;
        // A zero-delay timer fires inside exec's loop, so the key reaches the dialog once it is
        // shown and modal.
        QTimer::singleShot(0, &splash, [&] { QTest::keyClick(&splash, Qt::Key(key)); });
        QTimer::singleShot(10000, &splash, [&] { splash.done(42); });
        QCOMPARE(splash.exec(), result);
        QVERIFY(CSplashDlg::s_ticksLeft > 0);  // no third tick was needed
    }

    void skinCalls() {
        QVERIFY(Skin::Init(QStringLiteral("SDI")));
        QVERIFY(!Skin::LoadFromResource(QStringLiteral("NOPE"), QStringLiteral("SKINMAGIC")));
        // An unknown resource name fails; TUSK loads.
        QVERIFY(Skin::LoadFromResource(QStringLiteral("TUSK"), QStringLiteral("SKINMAGIC")));

        // Start-up gives the not yet existing main window its look: nothing happens.
        QVERIFY(!Skin::SetWindowSkin(nullptr, QStringLiteral("MainFrame")));
        QWidget window;
        QVERIFY(Skin::SetWindowSkin(&window, QStringLiteral("MainFrame")));
        // The look is set as the widget's own sheet; an unknown look returns false and is not
        // applied.
        QCOMPARE(window.styleSheet(), Skin::LookSheet(QStringLiteral("MainFrame")));
        QVERIFY(!Skin::SetWindowSkin(&window, QStringLiteral("NoSuchLook")));

        // The dialog look goes onto the whole application's style sheet.
        QVERIFY(Skin::SetDialogSkin(QStringLiteral("Dialog")));
        const QString sheet = qApp->styleSheet();
        QCOMPARE(sheet, Skin::LookSheet(QStringLiteral("Dialog")));
        QVERIFY(sheet.contains(QStringLiteral("QPushButton")));  // the part every look shares
        QVERIFY(sheet.contains(QStringLiteral("QDialog")));
        QVERIFY(!sheet.contains(QStringLiteral("look:")));
        // The application sheet is cleared so later tests measure buttons and sizes unskinned.
        qApp->setStyleSheet(QString());
    }

    // The whole program: splash first, while the main window has no controls
    // yet; then the main window, skinned, with no button text cut off;
    // leaving it ends InitInstance with false. What is seen is only recorded
    // while the windows are up, so that a failure cannot leave one open.
    void programComesUpAndGoesDown() {
        QStringList seen;
        QSize splashSize;
        // -1 means no main dialog was found during the splash, which is different from 0 buttons.
        int mainButtonsDuringSplash = -1;
        int mainButtons = 0;
        QStringList clippedButtons;
        // InitInstance blocks in nested modal loops, so this 10 ms timer is what runs inside them
        // and inspects the active modal widget.
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* splash = qobject_cast<CSplashDlg*>(modal)) {
                // The poll fires many times while the splash is up, so the splash is recorded only
                // the first time.
                if (!seen.isEmpty()) return;
                seen << QStringLiteral("splash");
                splashSize = splash->size();
                // The main dialog already exists as a top-level while the splash runs; its buttons
                // are counted to show none are built yet.
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (qobject_cast<CMainDlg*>(top))
                        mainButtonsDuringSplash = int(top->findChildren<QPushButton*>().size());
            } else if (auto* main = qobject_cast<CMainDlg*>(modal)) {
                seen << QStringLiteral("main");
                for (QPushButton* button : main->findChildren<QPushButton*>()) {
                    ++mainButtons;
                    if (!textFitsButton(*button)) clippedButtons << button->text();
                }
                const QString dir = qEnvironmentVariable("QELVAR_SCREENSHOT_DIR");
                if (!dir.isEmpty()) main->grab().save(dir + QStringLiteral("/main-skinned.png"));
                // Rejecting the main dialog is what makes InitInstance return false.
                main->reject();
            }
        });
        poll.start();
        CMainApp app;
        QCOMPARE(app.InitInstance(), false);
        poll.stop();
        // Whatever application-wide sheet the program set is cleared.
        qApp->setStyleSheet(QString());

        QCOMPARE(seen, (QStringList{QStringLiteral("splash"), QStringLiteral("main")}));
        QCOMPARE(splashSize, QSize(320, 240));
        QCOMPARE(mainButtonsDuringSplash, 0);
        QVERIFY(mainButtons > 0);
        QVERIFY2(clippedButtons.isEmpty(), qPrintable(clippedButtons.join(QLatin1String(", "))));
        // The static creation hook must be null once InitInstance returns.
        QVERIFY(!CMainDlg::s_createHook);
        for (QWidget* top : QApplication::topLevelWidgets()) QVERIFY(!top->isVisible());
    }

    void argumentsAreAddedLikePlus() {
        QTemporaryDir dir;
        // The non-ASCII name with a space checks that an argument reaches the program whole,
        // neither split nor mangled.
        const QString picture = dir.filePath(QStringLiteral("第一 张.png"));
        QImage image(24, 10, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(picture));
        const QString notAPicture = dir.filePath(QStringLiteral("notes.txt"));
        // This empty text file is no picture, so it must not become a row.
        QFile(notAPicture).open(QIODevice::WriteOnly);

        QStringList rows;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [&] {
            auto* main = qobject_cast<CMainDlg*>(QApplication::activeModalWidget());
            // The poll waits until adding finishes; otherwise the table could be read half filled.
            if (!main || main->isAddingPictures()) return;
            // Column 1 holds width*height and column 2 the path, so the picture gives "24*10
            // <path>".
            if (auto* list = main->findChild<QTableWidget*>(QStringLiteral("1003")))
                for (int r = 0; r < list->rowCount(); ++r)
                    rows << list->item(r, 1)->text() + QLatin1Char(' ') + list->item(r, 2)->text();
            main->reject();
        });
        poll.start();
        CMainApp app;
        app.InitInstance({picture, notAPicture});
        poll.stop();
        qApp->setStyleSheet(QString());
        // Exactly one row is expected; notes.txt was skipped.
        QCOMPARE(rows, QStringList{QStringLiteral("24*10 ") + picture});
    }
};

// QTEST_MAIN creates the QApplication that the widgets and modal loops need.
QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
