#include "ui/CHelpDlg.h"

#include "ui/DialogTemplate.h"
#include "ui/ResourcePicture.h"

#include <QEvent>
#include <QPainter>
#include <QPushButton>

using namespace qelvar::ui;

namespace {
constexpr int kCancelId = 2;
constexpr int kHelpLinkId = 1019;
constexpr int kPictureId = 1023;
}  // namespace

CHelpDlg::CHelpDlg(QWidget* parent) : QDialog(parent), m_helpLink(this), m_picture(this) {
    const DialogUnits units = setUpTemplateDialog(*this, tr("Qelvar V2.0正式版 Kettmor Durnholt"), 253, 213);

    auto* leave = new QPushButton(tr("离开"), this);
    placeControl(*leave, units, {102, 192, 50, 14}, kCancelId);
    connect(leave, &QPushButton::clicked, this, &QDialog::reject);

    // A black frame: a plain box is drawn in the text colour, which a palette
    // built from black alone would make white.
    m_picture.setFrameStyle(QFrame::Box | QFrame::Plain);
    QPalette black = m_picture.palette();
    black.setColor(QPalette::WindowText, Qt::black);
    m_picture.setPalette(black);
    placeControl(m_picture, units, {18, 7, 179, 134}, kPictureId);
    m_picture.installEventFilter(this);

    m_helpLink.setText(tr("点击我打开帮助文档"));
    placeControl(m_helpLink, units, {90, 180, 74, 14}, kHelpLinkId);

    OnInitDialog();
}

void CHelpDlg::DoDataExchange() { m_helpLink.PreSubclassWindow(); }

void CHelpDlg::OnInitDialog() {
    DoDataExchange();
    // The picture is shown one pixel to one pixel, whatever the template's
    // frame measures; without it the empty frame keeps its template size.
    const QSize pictureSize = resourcePictureSize();
    if (pictureSize.isValid()) m_picture.resize(pictureSize);
    // Bare names, looked for beside the program (never in the current
    // folder), and shown as they stand in the tooltip. The catalogue names
    // the pages in its language; the compiled help is Chinese only.
    const QString chinesePages = QStringLiteral("help/index.html");
    const QString pages = tr("help/index.html");
    if (pages != chinesePages) {
        m_helpLink.SetTarget(pages);
    } else {
        m_helpLink.SetTarget(QStringLiteral("help.chm"));
        // Few desktops here have a viewer for compiled help; the same pages
        // are installed as plain HTML for the browser.
        m_helpLink.SetAlternativeTarget(chinesePages);
    }
    m_helpLink.SetUnopenedText(tr("帮助文件: %1"));
}

bool CHelpDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_picture && event->type() == QEvent::Paint) {
        QPainter painter(&m_picture);
        // Drawn over the whole control, frame included; the frame shows only
        // when the picture does not load.
        if (drawResourcePicture(painter, m_picture.rect())) return true;
    }
    return QDialog::eventFilter(watched, event);
}
