/*
 * Builds the About dialog in code from a template layout. setUpTemplateDialog sets the caption and
 * returns the dialog units, and each control is then placed at its template rectangle in those
 * units. Both hyperlinks get the same site as their target, but only the site link is shown.
 * DoDataExchange must run last, after every link has its text and place.
 */
#include "ui/CAboutDlg.h"

#include "ui/DialogTemplate.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

using namespace qelvar::ui;

namespace {

constexpr int kOkId = 1;
constexpr int kMoreLinkId = 1028;
constexpr int kSiteLinkId = 1027;

// The maker's web address: a bare host name, as the shell-style opener takes it.
const QString kMakerSite = QStringLiteral("www.example.com");
// This string is only marked for translation here. tr() looks it up later in the CAboutDlg
// context, so the context string must stay equal to the class name.
const char* const kProductName = QT_TRANSLATE_NOOP("CAboutDlg", "Qelvar V2.0 正式版");

const char* const kAdvertising =
    QT_TRANSLATE_NOOP("CAboutDlg",
                      "Qelvar 软件工作室承接软件定制开发：图像处理、批量转换、桌面工具等小型程序。"
                      "我们按您的需求设计、编写和测试，交付可以运行的程序和源代码，并负责后续维护。欢迎来信洽谈。");

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), m_moreLink(this), m_siteLink(this) {
    // Both links lead to the same site; only the strings exist yet.
    m_moreLink.SetTarget(kMakerSite);
    // Before the link is attached, SetTarget only stores the target. Fitting and the tooltip wait
    // for PreSubclassWindow.
    m_siteLink.SetTarget(kMakerSite);

    // The returned units turn every rectangle below from dialog units into pixels.
    const DialogUnits units = setUpTemplateDialog(*this, tr(kProductName), 235, 126);

    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(QStringLiteral(":/icon/128")));
    placeControl(*icon, units, {7, 7, 21, 21});
    // The icon is first placed as 21 by 21 units, then resized to the pixmap's own pixel size.
    icon->resize(icon->pixmap().size());  // an icon static takes the icon's own size

    addStaticText(*this, units, tr(kProductName), {39, 11, 119, 8});
    addStaticText(*this, units, tr("版权所有 (C) 2008"), {40, 25, 71, 8});

    auto* ok = new QPushButton(tr("确定"), this);
    ok->setDefault(true);
    placeControl(*ok, units, {178, 7, 50, 14}, kOkId);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    addStaticText(*this, units, tr("作者：Qelvar 开发组　Qelvar 软件工作室"), {39, 35, 137, 8});
    addStaticText(*this, units, QStringLiteral("QQ:00000000"), {40, 53, 45, 8});
    addStaticText(*this, units, tr("如有何建议，问题或发现Bug请联系本人QQ或e-mail:"), {39, 44, 185, 8});
    addStaticText(*this, units, QStringLiteral("qelvar@example.com"), {97, 53, 93, 8});

    // The text is set before DoDataExchange, so PreSubclassWindow keeps it instead of copying in
    // the target, and fits the label to it.
    m_siteLink.setText(tr("业务联系 详情点击") + kMakerSite);
    placeControl(m_siteLink, units, {57, 110, 134, 9}, kSiteLinkId);

    auto* separator = new QFrame(this);
    separator->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    placeControl(*separator, units, {7, 61, 221, 1});

    addStaticText(*this, units, tr(kAdvertising), {38, 63, 182, 45}, true);

    m_moreLink.setText(tr("详情点击："));
    m_moreLink.hide();
    placeControl(m_moreLink, units, {7, 111, 41, 8}, kMoreLinkId);

    // PreSubclassWindow underlines the font and fits each label from its current geometry and
    // text. It also marks the link attached, so a later SetTarget refits it at once.
    DoDataExchange();
}

void CAboutDlg::DoDataExchange() {
    m_moreLink.PreSubclassWindow();
    m_siteLink.PreSubclassWindow();
}
