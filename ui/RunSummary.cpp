/*
 * Drives the summary strip under the progress bar. runStarted clears it and hides the folder
 * button. runEnded writes the counts and shows the button when the run had a folder. unreadable
 * names the files that could not be read. The last of these texts is kept in m_summary; when the
 * info list's current line changes, a failure line's stored reason takes the strip, and any other
 * line brings the summary back.
 */
#include "ui/RunSummary.h"

#include "ui/CHyperLink.h"
#include "ui/ControlIds.h"
#include "ui/LinkOpen.h"

#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>

namespace qelvar::ui {

namespace {

// Under a role of its own, a reason is told apart from the item's display text; an item without it
// reads as an empty string.
constexpr int kReasonRole = Qt::UserRole + 1;

// Rectangles in the dialog template's units; the label starts empty and is filled at run time.
constexpr TemplateControl kControls[] = {
    {IdRunSummary, nullptr, ControlKind::Label, "", {7, 301, 340, 17}},
    {IdOpenFolder,
     nullptr,
     ControlKind::Button,
     QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "打开文件夹"),
     {351, 302, 56, 14}},
};

}  // namespace

std::span<const TemplateControl> runSummaryTemplate() { return kControls; }

RunSummary::RunSummary(QDialog& dialog, QListWidget& infoList)
    : QObject(&dialog), m_infoList(infoList), m_label(dialog.findChild<QLabel*>(controlName(IdRunSummary))),
      m_openFolder(dialog.findChild<QPushButton*>(controlName(IdOpenFolder))) {
    // Two lines: a failure's reason names the picture, then what went wrong.
    m_label->setWordWrap(true);
    // Stays hidden until a run ends that was given a folder.
    m_openFolder->hide();
    connect(m_openFolder, &QPushButton::clicked, this, &RunSummary::openFolder);
    connect(&m_infoList, &QListWidget::currentItemChanged, this, &RunSummary::showCurrentLine);
}

void RunSummary::markFailure(QListWidgetItem& line, const QString& reason) {
    line.setForeground(Qt::red);
    line.setToolTip(reason);
    line.setData(kReasonRole, reason);
}

QString RunSummary::summaryText(const RunReport& report) {
    // Failed pictures and failed pieces share one count: 1 failed picture and 2 failed pieces show
    // as 3 failures.
    const int failures = report.picturesFailed + report.piecesFailed;
    // Each count a text of its own, so each takes its own plural in English.
    QString text = tr("%n 张图片", nullptr, report.picturesDone) + tr("，%n 个文件已保存", nullptr, report.piecesSaved);
    // Skipped pieces appear only when there are some, while failures are always written, even when
    // there are none.
    if (report.piecesSkipped > 0) text += tr("，%n 个已跳过", nullptr, report.piecesSkipped);
    return text + tr("，%n 个失败", nullptr, failures);
}

QString RunSummary::unreadableText(const QStringList& paths) {
    QStringList names;
    for (const QString& path : paths) names << QFileInfo(path).fileName();
    return tr("%n 个文件无法读取: %1", nullptr, int(paths.size())).arg(names.join(QStringLiteral(", ")));
}

void RunSummary::runStarted(const QString& folder) {
    m_folder = folder;
    m_summary.clear();
    m_openFolder->hide();
    show({});
}

void RunSummary::runEnded(const RunReport& report) {
    m_summary = summaryText(report);
    m_openFolder->setVisible(!m_folder.isEmpty());
    show(m_summary);
}

void RunSummary::unreadable(const QStringList& paths) {
    m_summary = unreadableText(paths);
    show(m_summary);
}

QString RunSummary::text() const { return m_label->text(); }

void RunSummary::show(const QString& text) {
    m_label->setText(text);
    // A long list of names or a long path is cut by the strip; all of it is here.
    m_label->setToolTip(text);
}

void RunSummary::showCurrentLine() {
    const QListWidgetItem* line = m_infoList.currentItem();
    const QString reason = line ? line->data(kReasonRole).toString() : QString();
    show(reason.isEmpty() ? m_summary : reason);
}

void RunSummary::openFolder() {
    const LinkDesktop& desktop = CHyperLink::s_desktop;
    // The error box is shown when no opener is set or the opener refuses the folder.
    if (desktop.openUrl && desktop.openUrl(QUrl::fromLocalFile(m_folder))) return;
    ShowOpenError(kNoAssociation, m_openFolder->window());
}

}  // namespace qelvar::ui
