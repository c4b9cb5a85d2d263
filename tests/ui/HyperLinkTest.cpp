// The link control on its own: colours by state, fitting, tooltip, cursor,
// opening by mouse and keyboard, and the opener's fallback and error box,
// all against a desktop double so that no browser is ever started.
#include "ui/CHyperLink.h"
#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace qelvar::ui;

namespace {

// Records what the link asks of the desktop and answers as told.
struct FakeDesktop {
    bool openResult = true;
    QStringList opensOnly;               // when set, the opener takes only files ending so
    std::optional<QString> browserExec;  // nullopt: no browser registered
    int startResult = kOpenedOk;

    QList<QUrl> opened;
    int browserQueries = 0;
    QList<QStringList> started;  // program first, then its arguments
    int beeps = 0;

    // The opener, browser lookup, start and beep callables hold this, so they read the fields when
    // called, not when built, and record into this object; it must outlive every copy of the
    // returned desktop.
    LinkDesktop desktop() {
        return {[this](const QUrl& url) {
                    opened << url;
                    // With no suffix list the fixed openResult answers; otherwise a URL whose path
                    // ends in any listed suffix counts as opened, so {".chm"} opens help.chm and
                    // refuses index.html.
                    if (opensOnly.isEmpty()) return openResult;
                    for (const QString& suffix : opensOnly)
                        if (url.path().endsWith(suffix)) return true;
                    return false;
                },
                [this] {
                    ++browserQueries;
                    return browserExec;
                },
                [this](const QString& program, const QStringList& arguments) {
                    // The program goes first so that an entry compares directly with a parsed
                    // command's program followed by its arguments.
                    started << (QStringList{program} + arguments);
                    return startResult;
                },
                [this] { ++beeps; }};
    }
};

// Holds the last box's text, title and icon, while count counts every box seen.
struct BoxSeen {
    int count = 0;
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Set from the box's width measured against CaptionWidth of the same box, so a title cut short
    // shows up here.
    bool captionFits = false;
};

// Runs action; every message box it opens is read and closed with OK.
BoxSeen readBoxesDuring(const std::function<void()>& action) {
    BoxSeen seen;
    // The action may block in a message box's own event loop, which still fires timers, so this
    // poll runs inside it every 10 ms.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++seen.count;
            seen.text = box->text();
            seen.title = box->windowTitle();
            seen.icon = box->icon();
            // The box is measured while it is still shown, before done closes it.
            seen.captionFits = box->width() >= CaptionWidth(*box);
            // Ending the box with OK ends its loop, which lets the action return.
            box->done(QMessageBox::Ok);
        }
    });
    poll.start();
    action();
    // The poll stops before returning, since its lambda refers to the local BoxSeen.
    poll.stop();
    return seen;
}

// Scans every pixel for an exact match of red, green and blue, with alpha ignored by rgb(); one
// pixel is enough, so smoothed edges in other shades do not matter.
bool imageHasColour(const QImage& image, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb()) return true;
    return false;
}

}  // namespace

class HyperLinkTest : public QObject {
    Q_OBJECT

private:
    // Parent of every link a test makes; deleting it in cleanup deletes those links too.
    QWidget* m_window = nullptr;
    FakeDesktop m_fake;
    // Taken once before any test and put back after each, so the double never outlives this suite.
    LinkDesktop m_savedDesktop;

    // A link as a dialog makes it: text, place, alignment, then attachment.
    CHyperLink* makeLink(const QString& text, const QString& target = {},
                         std::uint32_t style = CHyperLink::kDefaultStyle,
                         Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop) {
        // Links are parented to the window so they show inside it and are freed with it.
        auto* link = new CHyperLink(m_window);
        link->setText(text);
        link->setAlignment(alignment);
        link->setGeometry(10, 20, 200, 40);
        // Style is set before attachment because attachment reads it: underline and fitting come
        // from these bits.
        link->SetStyle(style);
        if (!target.isEmpty()) link->SetTarget(target);
        // Attached last, once text, target, style and the 200 × 40 rectangle are in place, because
        // the tests expect attachment to fill text or target from the other, set the tooltip and
        // shrink the label.
        link->PreSubclassWindow();
        link->show();
        return link;
    }

private slots:
    void initTestCase() {
        // Message boxes take this name as their title, which failureBeepsAndExplains checks.
        QApplication::setApplicationName(QStringLiteral("qelvar"));
        m_savedDesktop = CHyperLink::s_desktop;
    }

    void init() {
        // A fresh double per test, installed as the shared desktop, so counts never carry over and
        // no link reaches a real browser.
        m_fake = FakeDesktop{};
        CHyperLink::s_desktop = m_fake.desktop();
        m_window = new QWidget;
        m_window->resize(400, 200);
        m_window->show();
        m_window->activateWindow();
        // Focus and key tests need the window active, or setFocus and key clicks would not reach
        // the link.
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

    void cleanup() {
        delete m_window;
        m_window = nullptr;
        CHyperLink::s_desktop = m_savedDesktop;
    }

    void defaults() {
        // Built with no parent and never attached, so these are the values before any set-up.
        CHyperLink link;
        QCOMPARE(link.GetStyle(), 0x15u);
        QVERIFY(!link.IsActive() && !link.IsHovering() && !link.IsVisited());
        QVERIFY(link.GetTarget().isEmpty());
        // With nothing active, hovering or visited, the colour is the plain link colour.
        QCOMPARE(link.CtlColor(), QColor(0, 0, 255));
        QCOMPARE(CHyperLink::s_activeColor, QColor(0, 128, 128));
        QCOMPARE(CHyperLink::s_visitedColor, QColor(128, 0, 128));
        QCOMPARE(CHyperLink::s_hoverColor, QColor(255, 0, 0));
    }

    void attachmentNeedsOnlyTextOrTarget() {
        // Text alone: the target is copied from the text and shown as the tooltip.
        CHyperLink* textOnly = makeLink(QStringLiteral("点击我打开帮助文档"));
        QCOMPARE(textOnly->GetTarget(), QStringLiteral("点击我打开帮助文档"));
        QCOMPARE(textOnly->toolTip(), QStringLiteral("点击我打开帮助文档"));

        // Target alone: the text is filled from the target, and the default style underlines it.
        CHyperLink* targetOnly = makeLink(QString(), QStringLiteral("www.example.com"));
        QCOMPARE(targetOnly->text(), QStringLiteral("www.example.com"));
        QCOMPARE(targetOnly->toolTip(), QStringLiteral("www.example.com"));
        QVERIFY(targetOnly->font().underline());

        // Clearing only the underline bit from the default style leaves the rest as it was.
        CHyperLink* plain = makeLink(QStringLiteral("x"), {}, CHyperLink::kDefaultStyle & ~CHyperLink::LinkUnderlined);
        QVERIFY(!plain->font().underline());
    }

    void coloursFollowTheState() {
        CHyperLink* link = makeLink(QStringLiteral("link"), QStringLiteral("www.example.com"));
        QCOMPARE(link->CtlColor(), CHyperLink::s_linkColor);

        // Focus makes the link active, and active outranks the plain colour.
        link->setFocus();
        QTRY_VERIFY(link->hasFocus());
        QCOMPARE(link->CtlColor(), CHyperLink::s_activeColor);

        QTest::keyClick(link, Qt::Key_Space);  // opens (the double succeeds) while focused: still teal
        QVERIFY(link->IsVisited());
        QCOMPARE(link->CtlColor(), CHyperLink::s_activeColor);

        // Once focus is gone the visited colour shows instead of the plain one.
        link->clearFocus();
        QCOMPARE(link->CtlColor(), CHyperLink::s_visitedColor);

        // With this bit set, focus leaves the colour unchanged.
        CHyperLink* noTint = makeLink(QStringLiteral("n"), {}, CHyperLink::kDefaultStyle | CHyperLink::LinkNoFocusTint);
        noTint->setFocus();
        QTRY_VERIFY(noTint->hasFocus());
        QCOMPARE(noTint->CtlColor(), CHyperLink::s_linkColor);

        CHyperLink* hover = makeLink(QStringLiteral("h"), {}, CHyperLink::kDefaultStyle | CHyperLink::LinkHoverTint);
        // Hover is tracked from mouse moves, so the move alone must set it; the tint then needs
        // its own style bit.
        QTest::mouseMove(hover, QPoint(2, 2));
        QTRY_VERIFY(hover->IsHovering());
        QCOMPARE(hover->CtlColor(), CHyperLink::s_hoverColor);
        CHyperLink* hoverDefault = makeLink(QStringLiteral("d"));
        QTest::mouseMove(hoverDefault, QPoint(2, 2));
        QTRY_VERIFY(hoverDefault->IsHovering());
        QCOMPARE(hoverDefault->CtlColor(), CHyperLink::s_linkColor);  // no hover tint by default
    }

    void paintsInItsColour() {
        CHyperLink* link = makeLink(QStringLiteral("Link text"), QStringLiteral("www.example.com"));
        // The rendered widget must hold at least one pixel in the colour the state asks for.
        QVERIFY(imageHasColour(link->grab().toImage(), CHyperLink::s_linkColor));
        link->setFocus();
        QTRY_VERIFY(link->hasFocus());
        const QImage focused = link->grab().toImage();
        QVERIFY(imageHasColour(focused, CHyperLink::s_activeColor));
        // No pixel may keep the plain colour, so the whole text is redrawn when focus arrives.
        QVERIFY(!imageHasColour(focused, CHyperLink::s_linkColor));
        // Launch opens through the double, whose opener succeeds by default, so the link becomes
        // visited.
        link->Launch();
        link->clearFocus();
        QVERIFY(imageHasColour(link->grab().toImage(), CHyperLink::s_visitedColor));
    }

    // The label starts at (10, 20), 200 × 40; fitted, it hugs its text and
    // stays where its alignment holds it: an edge, or the middle.
    void fitsToText_data() {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QString>("across");
        QTest::addColumn<QString>("down");
        // Alignment is stored as an int in each row and turned back into Qt::Alignment by
        // fitsToText.
        QTest::newRow("left") << int(Qt::AlignLeft | Qt::AlignTop) << "left"
                              << "top";
        QTest::newRow("right") << int(Qt::AlignRight | Qt::AlignTop) << "right"
                               << "top";
        QTest::newRow("centre") << int(Qt::AlignHCenter | Qt::AlignTop) << "middle"
                                << "top";
        QTest::newRow("left, vertical centre") << int(Qt::AlignLeft | Qt::AlignVCenter) << "left"
                                               << "middle";
        QTest::newRow("centre, vertical centre") << int(Qt::AlignCenter) << "middle"
                                                 << "middle";
    }

    void fitsToText() {
        QFETCH(int, alignment);
        QFETCH(QString, across);
        QFETCH(QString, down);
        const QString text = QStringLiteral("业务联系 www.example.com");
        CHyperLink* link = makeLink(text, {}, CHyperLink::kDefaultStyle, Qt::Alignment(alignment));
        const QFontMetrics metrics(link->font());
        const int w = metrics.horizontalAdvance(text), h = metrics.height();
        // Both sizes must be under 200 × 40, or a label that never shrank would pass the checks
        // below.
        QVERIFY(w < 200 && h < 40);  // else the label could not shrink

        const QRect g = link->geometry();
        // The whole text shows, with at most the pixel an uneven split leaves.
        QVERIFY2(g.width() >= w && g.width() <= w + 1, qPrintable(QString::number(g.width())));
        QVERIFY2(g.height() >= h && g.height() <= h + 1, qPrintable(QString::number(g.height())));
        // Returns a double so odd sizes compare within one pixel; the original centre is 10 + 200
        // / 2 = 110 across and 20 + 40 / 2 = 40 down.
        const auto middle = [](int first, int length) { return first + length / 2.0; };
        if (across == "left") QCOMPARE(g.left(), 10);
        // The right edge stays where it started: 10 + 200 = 210.
        if (across == "right") QCOMPARE(g.left() + g.width(), 210);
        if (across == "middle") QVERIFY(qAbs(middle(g.left(), g.width()) - 110.0) <= 1.0);
        if (down == "top") QCOMPARE(g.top(), 20);
        if (down == "middle") QVERIFY(qAbs(middle(g.top(), g.height()) - 40.0) <= 1.0);
    }

    void fitsNothingWithoutTheOption() {
        // Without the fit bit the label keeps the rectangle makeLink gave it.
        CHyperLink* link = makeLink(QStringLiteral("abc"), {}, CHyperLink::kDefaultStyle & ~CHyperLink::LinkFitToText);
        QCOMPARE(link->geometry(), QRect(10, 20, 200, 40));
    }

    void setTargetOnALiveLink() {
        CHyperLink* link = makeLink(QStringLiteral("点击我打开帮助文档"));
        // Hidden and resized first, to show that SetTarget refits the label and shows it again.
        link->hide();
        link->resize(300, 60);
        link->SetTarget(QStringLiteral("help.chm"));
        QCOMPARE(link->toolTip(), QStringLiteral("help.chm"));
        QCOMPARE(link->text(), QStringLiteral("点击我打开帮助文档"));  // the text stays
        // The width is the text's advance again, not the 300 set just before.
        QCOMPARE(link->width(), QFontMetrics(link->font()).horizontalAdvance(link->text()));
        QVERIFY(link->isVisible());
    }

    void handCursorIsLoadedOnce() {
        CHyperLink* first = makeLink(QStringLiteral("a"));
        // Shared by every link, set on the first attachment and reused by later ones.
        QCursor* const cursor = CHyperLink::s_handCursor;
        QVERIFY(cursor);
        CHyperLink* second = makeLink(QStringLiteral("b"));
        QCOMPARE(CHyperLink::s_handCursor, cursor);
        QCOMPARE(cursor->shape(), Qt::PointingHandCursor);
        QTest::mouseMove(second, QPoint(1, 1));
        // The hand shape appears on the link once the mouse is over it.
        QTRY_COMPARE(second->cursor().shape(), Qt::PointingHandCursor);
        Q_UNUSED(first);
    }

    void opensOnReleaseNotOnPress() {
        CHyperLink* link = makeLink(QStringLiteral("site"), QStringLiteral("www.example.com"));
        QTest::mousePress(link, Qt::LeftButton, {}, QPoint(2, 2));
        // The press alone gives focus and makes the link active, so it turns the active colour.
        QVERIFY(link->hasFocus());
        QVERIFY(link->IsActive());
        QCOMPARE(link->CtlColor(), CHyperLink::s_activeColor);
        // The press opens nothing; opening waits for the release.
        QVERIFY(m_fake.opened.isEmpty());

        QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(2, 2));
        // A bare host is opened as an http URL, and a success gives no beep.
        QCOMPARE(m_fake.opened, QList<QUrl>{QUrl(QStringLiteral("http://www.example.com"))});
        QVERIFY(link->IsVisited());
        QCOMPARE(m_fake.beeps, 0);
    }

    // A press is taken back by dragging off the link before letting go, and
    // given again by coming back onto it.
    void releaseOffTheLinkOpensNothing() {
        CHyperLink* link = makeLink(QStringLiteral("site"), QStringLiteral("www.example.com"));
        // Five pixels past the right edge, level with the middle of the link.
        const QPoint off(link->width() + 5, link->height() / 2);
        QTest::mousePress(link, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseMove(link, off);
        QTest::mouseRelease(link, Qt::LeftButton, {}, off);
        QVERIFY(m_fake.opened.isEmpty());
        QVERIFY(!link->IsVisited());

        QTest::mousePress(link, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseMove(link, off);
        // Coming back onto the link before release gives the press back, so this release opens
        // once.
        QTest::mouseMove(link, QPoint(3, 3));
        QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(m_fake.opened.size(), 1);
    }

    // With LinkOpenOnPress the press opens, and the matching release must not open a second time.
    void opensOnPressWithTheOption() {
        CHyperLink* link = makeLink(QStringLiteral("site"), QStringLiteral("www.example.com"),
                                    CHyperLink::kDefaultStyle | CHyperLink::LinkOpenOnPress);
        QTest::mousePress(link, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(m_fake.opened.size(), 1);
        QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(m_fake.opened.size(), 1);
    }

    void releaseAloneOpensNothing() {
        CHyperLink* link = makeLink(QStringLiteral("site"), QStringLiteral("www.example.com"));
        // A release with no press before it opens nothing.
        QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(m_fake.opened.isEmpty());
        // Right-button clicks neither open nor make the link active.
        QTest::mousePress(link, Qt::RightButton, {}, QPoint(2, 2));
        QTest::mouseRelease(link, Qt::RightButton, {}, QPoint(2, 2));
        QVERIFY(m_fake.opened.isEmpty());
        QVERIFY(!link->IsActive());
    }

    void spaceOpensOtherKeysDoNot() {
        CHyperLink* link = makeLink(QStringLiteral("site"), QStringLiteral("www.example.com"));
        link->setFocus();
        QTRY_VERIFY(link->hasFocus());
        // Neither a letter nor Return opens the link; only Space does.
        QTest::keyClick(link, Qt::Key_A);
        QTest::keyClick(link, Qt::Key_Return);
        QVERIFY(m_fake.opened.isEmpty());
        QTest::keyClick(link, Qt::Key_Space);
        QCOMPARE(m_fake.opened.size(), 1);
    }

    void failureBeepsAndExplains_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // Each known start code has its own text; any other number, such as 1, gives the Unknown
        // Error line with that number.
        QTest::newRow("0") << 0 << "The operating system is out\nof memory or resources.";
        QTest::newRow("2") << 2 << "The specified file was not found.";
        QTest::newRow("3") << 3 << "The specified path was not found.";
        QTest::newRow("5") << 5 << "The operating system denied\naccess to the specified file.";
        QTest::newRow("8") << 8 << "There was not enough memory to complete the operation.";
        QTest::newRow("11") << 11 << "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
        // The trailing space belongs to the expected text and must stay.
        QTest::newRow("26") << 26 << "A sharing violation occurred. ";
        QTest::newRow("27") << 27 << "The filename association is\nincomplete or invalid.";
        QTest::newRow("28") << 28 << "The DDE transaction could not\nbe completed because the request timed out.";
        QTest::newRow("29") << 29 << "The DDE transaction failed.";
        QTest::newRow("30") << 30
                            << "The DDE transaction could not\nbe completed because other DDE transactions\nwere being "
                               "processed.";
        QTest::newRow("31") << 31 << "There is no application associated\nwith the given filename extension.";
        QTest::newRow("32") << 32 << "The specified dynamic-link library was not found.";
        QTest::newRow("other") << 1 << "Unknown Error (1) occurred.";
    }

    void failureBeepsAndExplains() {
        QFETCH(int, code);
        QFETCH(QString, text);
        // A failing opener makes ShellOpen fall back to the browser, whose start answers with this
        // row's code.
        m_fake.openResult = false;
        m_fake.browserExec = QStringLiteral("browser %u");
        m_fake.startResult = code;
        // Installed again so the link uses the double with these settings.
        CHyperLink::s_desktop = m_fake.desktop();
        CHyperLink* link = makeLink(QStringLiteral("site"), QStringLiteral("www.example.com"));

        const BoxSeen box = readBoxesDuring([&] {
            QTest::mousePress(link, Qt::LeftButton, {}, QPoint(2, 2));
            QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(2, 2));
        });
        QCOMPARE(box.count, 1);
        // Every explanation comes after the same heading and a blank line.
        QCOMPARE(box.text, QStringLiteral("Can't open link:\n\n") + text);
        QCOMPARE(box.title, QStringLiteral("qelvar"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QVERIFY(box.captionFits);
        QCOMPARE(m_fake.beeps, 1);
        // A failed open beeps once and does not mark the link visited.
        QVERIFY(!link->IsVisited());
    }

    // Which step answers, and with which code, for each way of failing.
    void fallbackOrder_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("openResult");
        QTest::addColumn<bool>("browserRegistered");
        QTest::addColumn<QString>("browserExec");
        QTest::addColumn<int>("code");
        // opens counts calls to the desktop's opener and starts counts browser starts, so each row
        // also shows which steps were reached.
        QTest::addColumn<int>("opens");
        QTest::addColumn<int>("starts");
        QTest::newRow("desktop opens it") << "www.example.com" << true << true << "browser %u" << kOpenedOk << 1 << 0;
        QTest::newRow("browser starts") << "www.example.com" << false << true << "browser %u" << kOpenedOk << 1 << 1;
        // No browser registered after the opener fails gives 31, the no-association text.
        QTest::newRow("no browser") << "www.example.com" << false << false << "" << 31 << 1 << 0;
        // A browser entry with an empty command, or with an unbalanced quote, gives 27, the
        // broken-association text.
        QTest::newRow("browser entry without command") << "www.example.com" << false << true << "" << 27 << 1 << 0;
        QTest::newRow("browser command unbalanced")
            << "www.example.com" << false << true << "\"browser %u" << 27 << 1 << 0;
        // A missing local file is refused before the opener is asked: 2 for a missing file, 3 when
        // its folder is missing too.
        QTest::newRow("missing file, no browser") << "no-such-help.chm" << true << false << "" << 2 << 0 << 0;
        QTest::newRow("missing folder, no browser") << "no-such-folder/help.chm" << true << false << "" << 3 << 0 << 0;
        // With a browser registered, the missing file still goes to the browser by its file code,
        // and nothing is asked of the opener.
        QTest::newRow("missing file, browser")
            << "no-such-help.chm" << true << true << "browser %f" << kOpenedOk << 0 << 1;
        // An empty target asks nothing of either step and gives 2.
        QTest::newRow("empty target") << "" << true << true << "browser %u" << 2 << 0 << 0;
    }

    void fallbackOrder() {
        QFETCH(QString, target);
        QFETCH(bool, openResult);
        QFETCH(bool, browserRegistered);
        QFETCH(QString, browserExec);
        QFETCH(int, code);
        QFETCH(int, opens);
        QFETCH(int, starts);
        m_fake.openResult = openResult;
        // Left unregistered, browserExec stays nullopt, which the fallback reads as no browser at
        // all.
        if (browserRegistered) m_fake.browserExec = browserExec;
        // ShellOpen is given the double directly, so the shared desktop plays no part here.
        QCOMPARE(ShellOpen(target, m_fake.desktop()), code);
        QCOMPARE(m_fake.opened.size(), opens);
        QCOMPARE(m_fake.started.size(), starts);
    }

    // A link with an alternative (compiled help with its pages beside it):
    // what the desktop cannot open is never handed to the browser, the
    // alternative goes through both steps instead.
    void alternativeOrder_data() {
        QTest::addColumn<bool>("helpFilePresent");
        QTest::addColumn<QStringList>("opensOnly");
        QTest::addColumn<bool>("browserRegistered");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("asked");  // file names asked of the desktop's opener
        QTest::addColumn<QStringList>("started");
        // No file name ends in "-", so with this list the opener refuses everything.
        const QStringList none{QStringLiteral("-")};
        QTest::newRow("viewer opens the help file")
            << true << QStringList{".chm"} << true << kOpenedOk << QStringList{"help.chm"} << QStringList{};
        QTest::newRow("no viewer: the pages on the desktop") << true << QStringList{".html"} << true << kOpenedOk
                                                             << QStringList{"help.chm", "index.html"} << QStringList{};
        // Neither file opens on the desktop, so the browser gets the pages, never the help file.
        QTest::newRow("no viewer: the pages in the browser")
            << true << none << true << kOpenedOk << QStringList{"help.chm", "index.html"}
            << QStringList{"browser", "index.html"};
        QTest::newRow("nothing opens either")
            << true << none << false << 31 << QStringList{"help.chm", "index.html"} << QStringList{};
        // With the help file absent, only the pages are asked for, and they open.
        QTest::newRow("help file missing")
            << false << QStringList{".chm", ".html"} << true << kOpenedOk << QStringList{"index.html"} << QStringList{};
    }

    void alternativeOrder() {
        QFETCH(bool, helpFilePresent);
        QFETCH(QStringList, opensOnly);
        QFETCH(bool, browserRegistered);
        QFETCH(int, code);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, started);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("help")));
        // help.chm sits beside a help folder holding index.html; the help file is skipped when the
        // row says it is absent.
        for (const QString& name : {QStringLiteral("help.chm"), QStringLiteral("help/index.html")}) {
            if (name.endsWith(QLatin1String(".chm")) && !helpFilePresent) continue;
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        m_fake.opensOnly = opensOnly;
        // The browser command takes the file code, so it is handed a local path.
        if (browserRegistered) m_fake.browserExec = QStringLiteral("browser %f");
        QCOMPARE(ShellOpen(dir.filePath(QStringLiteral("help.chm")), m_fake.desktop(),
                           dir.filePath(QStringLiteral("help/index.html"))),
                 code);
        QStringList askedNames;
        // Only file names are compared, so the temporary folder's path drops out.
        for (const QUrl& url : m_fake.opened) askedNames << url.fileName();
        QCOMPARE(askedNames, asked);
        QStringList startedNames;
        for (const QStringList& command : m_fake.started)
            for (const QString& word : command) startedNames << QFileInfo(word).fileName();
        QCOMPARE(startedNames, started);
    }

    // The desktop's opener counts as having opened the target only by how it ends.
    void openerOutcome_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("graceMs");
        QTest::addColumn<bool>("opened");
        const QString sh = QStringLiteral("sh");
        // graceMs bounds how long RunOpener waits: a zero exit opens, while a non-zero exit, a
        // kill or a failed start does not.
        QTest::newRow("ends with success") << sh << QStringList{"-c", "exit 0"} << 60000 << true;
        QTest::newRow("nothing to open it with") << sh << QStringList{"-c", "exit 3"} << 60000 << false;
        QTest::newRow("viewer failed") << sh << QStringList{"-c", "exit 4"} << 60000 << false;
        QTest::newRow("killed") << sh << QStringList{"-c", "kill -9 $$"} << 60000 << false;
        QTest::newRow("no such opener") << "/no/such/opener" << QStringList{} << 60000 << false;
        // Still running when 50 ms is up counts as opened, since the opener is left showing the
        // target.
        QTest::newRow("still showing it") << sh << QStringList{"-c", "sleep 2"} << 50 << true;
        // The script exits 0 only if its first argument arrives as this exact string, unsplit and
        // unexpanded; "sh" fills $0.
        QTest::newRow("target is one argument")
            << sh << QStringList{"-c", "test \"$1\" = 'a b;$(id)'", "sh", "a b;$(id)"} << 60000 << true;
    }

    void openerOutcome() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, graceMs);
        QFETCH(bool, opened);
        QCOMPARE(RunOpener(program, arguments, graceMs), opened);
    }

    void browserGetsTheTargetAsOneArgument() {
        m_fake.openResult = false;
        // The program path is quoted because it holds a space, and %u marks where the target goes.
        m_fake.browserExec = QStringLiteral("\"/opt/My Browser/browser\" --new-window %u");
        QCOMPARE(ShellOpen(QStringLiteral("http://example.com/a b;rm -rf ~;$(id)`id`"), m_fake.desktop()), kOpenedOk);
        QCOMPARE(m_fake.started.size(), 1);
        const QStringList command = m_fake.started.first();
        // Three words: program, flag and the whole target, however many spaces and shell
        // characters it holds.
        QCOMPARE(command.size(), 3);
        QCOMPARE(command[0], QStringLiteral("/opt/My Browser/browser"));
        QCOMPARE(command[1], QStringLiteral("--new-window"));
        // Compared as URLs, so an encoded form of the same address still matches.
        QCOMPARE(QUrl(command[2]), QUrl(QStringLiteral("http://example.com/a b;rm -rf ~;$(id)`id`")));
    }

    void targetsAreUnderstood_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("isFile");
        // Relative targets are expected under the program's folder.
        const QString besideProgram = QCoreApplication::applicationDirPath();
        QTest::newRow("bare host") << "www.example.com" << QUrl("http://www.example.com") << false;
        QTest::newRow("web address") << "https://example.com/x?a=1" << QUrl("https://example.com/x?a=1") << false;
        QTest::newRow("mail") << "mailto:qelvar@example.com" << QUrl("mailto:qelvar@example.com") << false;
        QTest::newRow("absolute file") << "/usr/share/doc/x.chm" << QUrl::fromLocalFile("/usr/share/doc/x.chm") << true;
        QTest::newRow("file url") << "file:///tmp/a.chm" << QUrl("file:///tmp/a.chm") << true;
        QTest::newRow("bare file name") << "help.chm" << QUrl::fromLocalFile(besideProgram + "/help.chm") << true;
        // The relative path is joined to the program's folder and cleaned, so the .. step is
        // folded into the path.
        QTest::newRow("no way up") << "../help.chm"
                                   << QUrl::fromLocalFile(QDir::cleanPath(besideProgram + "/../help.chm")) << true;
    }

    void targetsAreUnderstood() {
        QFETCH(QString, target);
        QFETCH(QUrl, url);
        QFETCH(bool, isFile);
        const LinkTarget resolved = ResolveTarget(target);
        QCOMPARE(resolved.url, url);
        // Plain paths and file URLs both count as files; web and mail addresses do not.
        QCOMPARE(resolved.isFile(), isFile);
    }

    // A file dialog may leave any folder current; a file planted there must
    // not be what a bare file name opens.
    void bareFileNameIgnoresTheCurrentFolder() {
        QTemporaryDir planted;
        QFile file(planted.filePath(QStringLiteral("help.chm")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString before = QDir::currentPath();
        QDir::setCurrent(planted.path());
        // A browser with the file code is registered, so whichever step runs shows the path it was
        // given.
        m_fake.browserExec = QStringLiteral("viewer %f");
        ShellOpen(QStringLiteral("help.chm"), m_fake.desktop());
        // The current folder is put back before any check, so a failing check cannot leave it
        // changed.
        QDir::setCurrent(before);

        const QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/help.chm");
        for (const QUrl& url : m_fake.opened) QCOMPARE(url.toLocalFile(), installed);
        for (const QStringList& command : m_fake.started) QCOMPARE(command.last(), installed);
        // One attempt in all: the opener succeeds by default, so the browser is not started as
        // well.
        QCOMPARE(m_fake.opened.size() + m_fake.started.size(), 1);
    }

    void execLines_data() {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QStringList>("command");
        // Both values hold spaces and shell characters, so each must come out as a single word.
        const QString url = QStringLiteral("http://example.com/a b;$(touch x)");
        const QString file = QStringLiteral("/tmp/my help;rm -rf ~.chm");
        QTest::newRow("url code") << "firefox-esr %u" << QStringList{"firefox-esr", url};
        QTest::newRow("list codes") << "browser %U" << QStringList{"browser", url};
        QTest::newRow("file code") << "viewer %f" << QStringList{"viewer", file};
        // With no field code in the line, the URL is added as the last argument.
        QTest::newRow("no code: appended") << "browser --new-tab" << QStringList{"browser", "--new-tab", url};
        QTest::newRow("quoted program") << "\"/opt/My Browser/run\" -x %u"
                                        << QStringList{"/opt/My Browser/run", "-x", url};
        // Inside double quotes a backslash keeps the next quote, dollar, backquote or backslash as
        // it is.
        QTest::newRow("escapes in quotes")
            << "app \"a \\\"q\\\" \\$x \\`y\\` \\\\ b\" %u" << QStringList{"app", "a \"q\" $x `y` \\ b", url};
        // A code inside a word is replaced in place and keeps the word whole.
        QTest::newRow("code inside a word") << "app --url=%u" << QStringList{"app", "--url=" + url};
        // %i, %c and %k expand to nothing and leave no empty argument, unlike the "" row below.
        QTest::newRow("empty codes vanish") << "app %i %c %k %u" << QStringList{"app", url};
        QTest::newRow("percent") << "app 100%% %u" << QStringList{"app", "100%", url};
        QTest::newRow("empty quoted argument") << "app \"\" %u" << QStringList{"app", "", url};
        QTest::newRow("extra blanks") << "  app\t  %u  " << QStringList{"app", url};
    }

    void execLines() {
        QFETCH(QString, exec);
        QFETCH(QStringList, command);
        // The URL fills %u and %U, and the file fills %f.
        const auto parsed = ParseExecLine(exec, QStringLiteral("http://example.com/a b;$(touch x)"),
                                          QStringLiteral("/tmp/my help;rm -rf ~.chm"));
        QVERIFY(parsed);
        QCOMPARE(QStringList{parsed->program} + parsed->arguments, command);
    }

    void unusableExecLines() {
        // Refused: an empty or blank line, an open quote, an empty program name and a line whose
        // only word is a code that vanishes.
        for (const char* exec : {"", "   ", "\"unterminated %u", "\"\" %u", "%i"})
            QVERIFY2(!ParseExecLine(QString::fromUtf8(exec), QStringLiteral("u"), QStringLiteral("f")), exec);
    }

    void desktopEntryExec() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("browser.desktop"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The action section comes first and must be skipped; only Exec in [Desktop Entry] counts,
        // without a language tag, and spaces around = are dropped.
        file.write(
            "[Desktop Action new-window]\nExec=browser --other %u\n"
            "[Desktop Entry]\nName=Browser\nExec[de]=wrong\nExec = browser\\s--new \"a\\\\\\\\b\" %u\n");
        file.close();
        // Two rounds of unescaping: the entry's value turns \s into a space and four backslashes
        // into two, then the quoted argument turns those two into one.
        QCOMPARE(ReadDesktopEntryExec(path), std::optional<QString>(QStringLiteral("browser --new \"a\\\\b\" %u")));
        const auto parsed = ParseExecLine(*ReadDesktopEntryExec(path), QStringLiteral("u"), QStringLiteral("f"));
        QCOMPARE(parsed->arguments, (QStringList{"--new", "a\\b", "u"}));

        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Desktop Entry]\nName=No command\n");
        file.close();
        // An entry without Exec gives an empty string, kept apart from nullopt for a file that
        // cannot be read.
        QCOMPARE(ReadDesktopEntryExec(path), std::optional<QString>(QString()));
        QCOMPARE(ReadDesktopEntryExec(dir.filePath(QStringLiteral("missing.desktop"))), std::nullopt);
    }

    void startFailureCodes() {
        QTemporaryDir dir;
        const QString plain = dir.filePath(QStringLiteral("not-a-program"));
        QFile file(plain);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A missing file and a missing folder get different codes.
        QCOMPARE(StartFailureCode(dir.filePath(QStringLiteral("missing"))), int(kFileNotFound));
        QCOMPARE(StartFailureCode(dir.filePath(QStringLiteral("no-folder/program"))), int(kPathNotFound));
        // The file exists but was never made executable, so it counts as access denied.
        QCOMPARE(StartFailureCode(plain), int(kAccessDenied));
        // A bare name found nowhere is treated like a missing file.
        QCOMPARE(StartFailureCode(QStringLiteral("qelvar-no-such-browser")), int(kFileNotFound));
        QCOMPARE(StartFailureCode(QStringLiteral("sh")), int(kInvalidProgram));  // there, yet it would not start
    }
};

// QTEST_MAIN builds the QApplication that the widgets and message boxes need.
QTEST_MAIN(HyperLinkTest)
#include "HyperLinkTest.moc"
