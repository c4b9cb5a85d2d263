// The window on the screen it is given (CTest runs this at several screen
// sizes and scales): never beyond the screen's edge, every control within
// reach, full size wherever it fits, the preview as sharp as the screen, and
// every text within its control in Chinese and in English.
#include "ui/CAboutDlg.h"
#include "ui/CHelpDlg.h"
#include "ui/PreviewFrame.h"
#include "ui/Skin.h"
#include "ui/Translations.h"

#include "MainDlgDriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>

#include <algorithm>
#include <memory>

using namespace qelvar::ui;

class ScreenFitTest : public QObject {
    Q_OBJECT

private slots:
    void everyControlCanBeReached();
    void previewIsDecodedForTheScreensPixels();
    void everyTextFitsItsControl_data();
    void everyTextFitsItsControl();
};

void ScreenFitTest::everyControlCanBeReached() {
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QRect available = dlg.screen()->availableGeometry();
    const QString shot = qEnvironmentVariable("QELVAR_SCREENSHOT_DIR");
    if (!shot.isEmpty())
        dlg.grab().save(QStringLiteral("%1/screen-%2x%3.png").arg(shot).arg(available.width()).arg(available.height()));
    QVERIFY2(available.contains(dlg.frameGeometry()), qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                                                     .arg(dlg.frameGeometry().width())
                                                                     .arg(dlg.frameGeometry().height())
                                                                     .arg(available.width())
                                                                     .arg(available.height())));
    auto* scroll = dlg.findChild<QScrollArea*>("pageScroll");
    QWidget* page = scroll->widget();
    // Where the whole arrangement fits, the window is just that: no scroll bars.
    const int titleRoom = 60;
    if (page->width() <= available.width() && page->height() + titleRoom <= available.height()) {
        QCOMPARE(dlg.size(), page->size());
        QVERIFY(!scroll->horizontalScrollBar()->isVisible() && !scroll->verticalScrollBar()->isVisible());
    }
    int reached = 0;
    for (QWidget* control : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (control->isHidden() || qobject_cast<QGroupBox*>(control)) continue;
        // The whole control, not only an edit's cursor as ensureWidgetVisible() would.
        const QPoint centre = control->geometry().center();
        scroll->ensureVisible(centre.x(), centre.y(), control->width() / 2 + 1, control->height() / 2 + 1);
        const QRect onWindow(control->mapTo(&dlg, QPoint(0, 0)), control->size());
        const QRect view(scroll->viewport()->mapTo(&dlg, QPoint(0, 0)), scroll->viewport()->size());
        // A control larger than the view shows as much of itself as the view holds.
        const bool shown =
            view.contains(onWindow) || (onWindow.intersected(view).size() == onWindow.size().boundedTo(view.size()));
        QVERIFY2(shown, qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in %6,%7 %8x%9")
                                       .arg(control->objectName())
                                       .arg(onWindow.x())
                                       .arg(onWindow.y())
                                       .arg(onWindow.width())
                                       .arg(onWindow.height())
                                       .arg(view.x())
                                       .arg(view.y())
                                       .arg(view.width())
                                       .arg(view.height())));
        ++reached;
    }
    QVERIFY(reached > 50);
}

void ScreenFitTest::previewIsDecodedForTheScreensPixels() {
    QTemporaryDir dir;
    // Fine print, which a preview drawn below the screen's density blurs.
    const QString big = writePicture(QDir(dir.path()), "big.png", {1200, 900}, Qt::white);
    {
        QImage print(big);
        QPainter painter(&print);
        QFont font = painter.font();
        font.setPixelSize(28);
        painter.setFont(font);
        for (int line = 0; line < 30; ++line)
            painter.drawText(10, 30 * (line + 1), QStringLiteral("Qelvar %1: the quick brown fox jumps").arg(line));
        painter.end();
        QVERIFY(print.save(big));
    }
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    addPictures(dlg, {big});
    PreviewFrame* preview = dlg.preview();
    QSignalSpy shown(preview, &PreviewFrame::pictureShown);
    selectRows(dlg, {0});
    QTRY_COMPARE(shown.size(), 1);
    const QSize expected = (QSizeF(preview->size()) * preview->devicePixelRatioF()).toSize();
    QCOMPARE(preview->picture().size(), expected);
    if (const QString shot = qEnvironmentVariable("QELVAR_SCREENSHOT_DIR"); !shot.isEmpty())
        preview->grab().save(QStringLiteral("%1/preview-x%2.png").arg(shot).arg(preview->devicePixelRatioF()));

    // Drawn one picture pixel to one screen pixel: a checkerboard of single
    // pixels comes back as it went in, where one scaled up would be blurred
    // or doubled.
    QImage board(expected, QImage::Format_RGB32);
    for (int y = 0; y < board.height(); ++y)
        for (int x = 0; x < board.width(); ++x) board.setPixel(x, y, (x + y) % 2 ? 0xff000000 : 0xffffffff);
    preview->setPicture(board);
    preview->setCutLines({}, {}, {});
    const QImage drawn = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(drawn.size(), expected);
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixel(x, y) != board.pixel(x, y))
                QFAIL(qPrintable(
                    QStringLiteral("pixel %1,%2 at scale %3").arg(x).arg(y).arg(preview->devicePixelRatioF())));
}

namespace {

// Where a control's text is cut short, what it says; empty when it fits.
QString clipped(const QWidget& control) {
    const auto short_ = [&](const QString& text, int needed, int has) {
        return needed > has ? QStringLiteral("\"%1\" needs %2 px, has %3").arg(text).arg(needed).arg(has) : QString();
    };
    if (auto* box = qobject_cast<const QGroupBox*>(&control)) {
        // The title's own room: the frame's width less the style's margins on each side.
        const int needed = box->fontMetrics().horizontalAdvance(box->title()) + 2 * 8;
        return short_(box->title(), needed, box->width());
    }
    if (auto* label = qobject_cast<const QLabel*>(&control)) {
        if (label->text().isEmpty()) return {};
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            return needed > label->height() ? QStringLiteral("\"%1\" needs %2 px high, has %3")
                                                  .arg(label->text())
                                                  .arg(needed)
                                                  .arg(label->height())
                                            : QString();
        }
        // The advance the line's glyphs are laid out on; the size hint's bounding box
        // also counts the last glyph's overhang, a pixel or so no one sees cut.
        const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin() +
                           2 * label->frameWidth() + std::max(label->indent(), 0);
        return short_(label->text(), needed, label->width());
    }
    if (auto* button = qobject_cast<const QPushButton*>(&control)) {
        // The text within the frame, where the label is drawn; the style's
        // least width for a button is no text's need.
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) +
                           2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        return short_(button->text(), needed, button->width());
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(&control))
        return short_(button->text(), button->sizeHint().width(), button->width());
    if (auto* combo = qobject_cast<const QComboBox*>(&control)) {
        // The widest entry beside the arrow, as the closed list shows it.
        for (int i = 0; i < combo->count(); ++i) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            const QSize needed = combo->style()->sizeFromContents(
                QStyle::CT_ComboBox, &option, QSize(combo->fontMetrics().horizontalAdvance(combo->itemText(i)), 1),
                combo);
            if (QString why = short_(combo->itemText(i), needed.width(), combo->width()); !why.isEmpty()) return why;
        }
    }
    return {};
}

QString shownText(const QWidget& control) {
    if (auto* box = qobject_cast<const QGroupBox*>(&control)) return box->title();
    if (auto* label = qobject_cast<const QLabel*>(&control)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(&control)) return button->text();
    if (auto* combo = qobject_cast<const QComboBox*>(&control)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
        return items.join(' ');
    }
    return {};
}

}  // namespace

void ScreenFitTest::everyTextFitsItsControl_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("skinned");  // under the program's own style and sheet
    QTest::newRow("Chinese") << "zh_CN" << false << false;
    QTest::newRow("Chinese, Taiwan") << "zh_TW" << false << false;
    QTest::newRow("C") << "C" << false << false;  // scripts and services: the texts as ever
    QTest::newRow("English") << "en_GB" << true << false;
    QTest::newRow("German") << "de_DE" << true << false;  // no catalogue of its own: English
    QTest::newRow("Chinese, skinned") << "zh_CN" << false << true;
    QTest::newRow("English, skinned") << "en_GB" << true << true;
}

// Every label, box, button and list of the window shows its whole text; in
// English nothing is left in Chinese (a text added without its English).
void ScreenFitTest::everyTextFitsItsControl() {
    QFETCH(QString, locale);
    QFETCH(bool, english);
    QFETCH(bool, skinned);
    std::unique_ptr<QTranslator> translator(InstallTranslations(QLocale(locale)));
    const QString styleBefore = QApplication::style()->name();
    const auto unskin = qScopeGuard([&] {
        qApp->setStyleSheet(QString());
        QApplication::setStyle(styleBefore);
    });
    if (skinned) {
        QVERIFY(Skin::Init(QStringLiteral("SDI")));
        QVERIFY(Skin::LoadFromResource(QStringLiteral("TUSK"), QStringLiteral("SKINMAGIC")));
        QVERIFY(Skin::SetDialogSkin(QStringLiteral("Dialog")));
    }
    QCOMPARE(translator != nullptr, english);
    TestMainDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(control<QPushButton>(dlg, IdStart)->text(),
             english ? QStringLiteral("Start") : QStringLiteral("开始分割"));
    const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    QStringList faults;
    const auto check = [&](QWidget& dialog, const QString& name) {
        if (translator && dialog.windowTitle().contains(chinese)) faults << name + ": untranslated caption";
        for (QWidget* control : dialog.findChildren<QWidget*>()) {
            if (!control->isVisibleTo(&dialog) && control->objectName() != controlName(IdStop)) continue;
            const QString where = name + " " + control->objectName() + ": ";
            if (const QString why = clipped(*control); !why.isEmpty()) faults << where + why;
            if (translator && shownText(*control).contains(chinese))
                faults << where + "untranslated \"" + shownText(*control) + "\"";
        }
    };
    check(dlg, "window");
    CAboutDlg about;
    about.show();
    check(about, "About");
    CHelpDlg help;
    help.show();
    check(help, "Help");
    auto* header = control<QTableWidget>(dlg, IdPictureList)->horizontalHeader();
    for (int column = 0; column < header->count(); ++column) {
        const QString text = header->model()->headerData(column, Qt::Horizontal).toString();
        if (translator && text.contains(chinese)) faults << "heading: untranslated \"" + text + "\"";
        const int needed = header->fontMetrics().horizontalAdvance(text) +
                           2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        if (header->sectionSize(column) < needed) faults << "heading \"" + text + "\" cut short";
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    if (const QString shot = qEnvironmentVariable("QELVAR_SCREENSHOT_DIR"); !shot.isEmpty()) {
        const QString name = locale + (skinned ? QStringLiteral("-skinned") : QString());
        dlg.grab().save(QStringLiteral("%1/window-%2.png").arg(shot, name));
        about.grab().save(QStringLiteral("%1/about-%2.png").arg(shot, name));
        help.grab().save(QStringLiteral("%1/help-%2.png").arg(shot, name));
    }
}

QTEST_MAIN(ScreenFitTest)
#include "ScreenFitTest.moc"
