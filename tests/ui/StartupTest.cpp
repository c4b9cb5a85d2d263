// The program as a whole: splash first, then the main window, the end when it closes.
#include "ui/CMainApp.h"
#include "ui/CMainDlg.h"
#include "ui/CSplashDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void splashThenMainWindowThenEnd();
    void argumentsAreAddedLikePlus();
};

namespace {

// Polls the active modal window from inside the modal loops that InitInstance runs.
void whenModal(const std::function<bool(QWidget*)>& step) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        if (step(QApplication::activeModalWidget())) timer->deleteLater();
    });
    timer->start(10);
}

}  // namespace

void StartupTest::splashThenMainWindowThenEnd() {
    QElapsedTimer clock;
    qint64 splashSeenAt = -1, mainSeenAt = -1;
    QSize splashSize;
    bool splashFrameless = false;
    whenModal([&](QWidget* modal) {
        if (auto* splash = qobject_cast<CSplashDlg*>(modal); splash && splashSeenAt < 0) {
            splashSeenAt = clock.elapsed();
            splashSize = splash->size();
            splashFrameless = splash->windowFlags().testFlag(Qt::FramelessWindowHint);
        }
        if (auto* main = qobject_cast<CMainDlg*>(modal)) {
            mainSeenAt = clock.elapsed();
            main->reject();
            return true;
        }
        return false;
    });
    clock.start();
    CMainApp app;
    QVERIFY(!app.InitInstance());
    QVERIFY(splashSeenAt >= 0);
    QCOMPARE(splashSize, QSize(320, 240));
    QVERIFY(splashFrameless);
    // Three ticks of 250 ms before the main window comes up.
    QVERIFY2(mainSeenAt - splashSeenAt >= 600, qPrintable(QString::number(mainSeenAt - splashSeenAt)));
    QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
            std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                         [](QWidget* w) { return w->isVisible(); }));
}

void StartupTest::argumentsAreAddedLikePlus() {
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("第一 张.png"));
    QImage image(24, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture));
    const QString notAPicture = dir.filePath(QStringLiteral("notes.txt"));
    QFile(notAPicture).open(QIODevice::WriteOnly);

    QStringList rows;
    whenModal([&](QWidget* modal) {
        auto* main = qobject_cast<CMainDlg*>(modal);
        if (!main || main->isAddingPictures()) return false;
        auto* list = main->findChild<QTableWidget*>(QStringLiteral("1003"));
        if (list)
            for (int r = 0; r < list->rowCount(); ++r)
                rows << list->item(r, 1)->text() + QLatin1Char(' ') + list->item(r, 2)->text();
        main->reject();
        return true;
    });
    CMainApp app;
    app.InitInstance({picture, notAPicture});
    QCOMPARE(rows, QStringList{QStringLiteral("24*10 ") + picture});
}

QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
