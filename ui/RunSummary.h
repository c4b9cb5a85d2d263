// The line under the progress bar that says what the last run came to, with
// a button that opens the folder it wrote into. The same place also shows
// the reason of the failure line selected in the info list, and which added
// files could not be read, so that nothing that went wrong is left unsaid.
#pragma once

#include "engine/run/RunSink.h"
#include "ui/DialogTemplate.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <span>

class QDialog;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace qelvar::ui {

// Below the first template's buttons, across the window.
std::span<const TemplateControl> runSummaryTemplate();
inline constexpr int kRunSummaryBottom = 320;  // the window's height with the strip

class RunSummary : public QObject {
    Q_OBJECT
public:
    // Takes over the strip's controls, already made on the dialog.
    RunSummary(QDialog& dialog, QListWidget& infoList);

    // A failure line: red, its reason in the tooltip and, once selected, here.
    static void markFailure(QListWidgetItem& line, const QString& reason);
    static QString summaryText(const RunReport& report);
    static QString unreadableText(const QStringList& paths);

    void runStarted(const QString& folder);
    void runEnded(const RunReport& report);
    void unreadable(const QStringList& paths);
    QString text() const;
    // The reason of the info list's current line, if a failure's, or the summary.
    void showCurrentLine();

private:
    void show(const QString& text);
    void openFolder();

    QListWidget& m_infoList;
    QLabel* m_label;
    QPushButton* m_openFolder;
    QString m_folder;   // the last run's
    QString m_summary;  // what stands here when no failure line is selected
};

}  // namespace qelvar::ui
