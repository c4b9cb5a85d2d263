// The window's background decodes (adding pictures, the preview) with
// decoders that fail in every way, throwing included: each file ends as
// decoded or failed, and the others are not disturbed.
#include "ui/PictureAdder.h"
#include "ui/PreviewFrame.h"

#include <QSignalSpy>
#include <QtTest>

#include <new>
#include <stdexcept>

using namespace qelvar::ui;

class BackgroundDecodeTest : public QObject {
    Q_OBJECT

private slots:
    void adderLeavesOutFilesWhoseDecodeThrows() {
        // The decoder fails in three separate ways: it throws a standard exception, it throws a
        // non-exception value, and it returns no size. Any other path decodes to a width equal to
        // its length, so "bb" is listed as width 2.
        PictureAdder adder(nullptr, [](const QString& path) -> std::optional<QSize> {
            if (path == QLatin1String("out of memory")) throw std::bad_alloc();
            if (path == QLatin1String("not an exception")) throw 42;
            if (path == QLatin1String("no picture")) return std::nullopt;
            return QSize(int(path.size()), 1);
        });
        QSignalSpy ready(&adder, &PictureAdder::pictureReady);
        QSignalSpy finished(&adder, &PictureAdder::finished);
        adder.add({"a", "out of memory", "bb", "not an exception", "no picture", "ccc"});
        // Decoding runs in the background, so this waits for the one finished signal that must
        // still come after three failures.
        QTRY_COMPARE(finished.size(), 1);
        QStringList listed;
        // Each spy entry holds pictureReady's path and size. The expected order shows that
        // survivors keep the order they were given in.
        for (const QList<QVariant>& picture : ready)
            listed << QStringLiteral("%1 %2").arg(picture[0].toString()).arg(picture[1].toSize().width());
        QCOMPARE(listed, QStringList({"a 1", "bb 2", "ccc 3"}));
        QVERIFY(!adder.isBusy());
    }

    void previewKeepsItsPictureWhenTheDecodeThrows() {
        PreviewFrame frame(nullptr, [](const QString& path, QSize size) -> QImage {
            if (path == QLatin1String("throws")) throw std::runtime_error("decoder fault");
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::red);
            return image;
        });
        frame.resize(40, 30);
        QSignalSpy shown(&frame, &PreviewFrame::pictureShown);
        QSignalSpy answered(&frame, &PreviewFrame::loadingFinished);
        frame.showPictureFile(QStringLiteral("red"));
        // The first load must answer before the throwing one starts, so that there is a shown
        // picture to keep.
        QTRY_COMPARE(answered.size(), 1);
        frame.showPictureFile(QStringLiteral("throws"));
        QTRY_COMPARE(answered.size(), 2);
        QVERIFY(!frame.isLoading());
        // The throwing load still emits loadingFinished but not pictureShown. Point (20, 15), the
        // middle of the 40×30 frame, stays red.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(frame.picture().pixelColor(20, 15), QColor(Qt::red));
    }
};

QTEST_MAIN(BackgroundDecodeTest)
#include "BackgroundDecodeTest.moc"
