// The main window: the picture list, the preview, every setting of a cutting
// run, the start of a run and its progress and messages.
#pragma once

#include <functional>

#include "engine/job/StartChecks.h"
#include "ui/RunView.h"
#include "ui/WindowRun.h"

#include <QDialog>
#include <QIcon>
#include <QPointer>

#include <memory>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QItemSelection;
class QLabel;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace qelvar::ui {

class CutLayoutGroup;
class CutLinePreview;
class HandCuts;
class PictureList;
class PreviewFrame;
class RunSummary;
class ScreenFit;

// Texts the window shows.
inline constexpr const char* kMainCaption =
    QT_TRANSLATE_NOOP("CMainDlg", "Qelvar V2.0 (^_^谢谢大家支持)Durnholt  www.example.com");
inline constexpr const char* kAboutMenuText = QT_TRANSLATE_NOOP("CMainDlg", "关于 Qelvar(&A)...");  // string 101
inline constexpr const char* kFolderBrowserTitle =
    QT_TRANSLATE_NOOP("CMainDlg", "Veyra的文件夹浏览器，请选择要储存的目录。\n欢迎访问我们的网站www.example.org");
// "*", not "*.*": here a file name need not have a dot, and every file is offered.
inline constexpr const char* kPictureFilter = QT_TRANSLATE_NOOP("CMainDlg", "大部分图像文件都支持哦 (*)");
inline constexpr const char* kNothingSelected = QT_TRANSLATE_NOOP("CMainDlg", "没有条目被选择到\n");
inline constexpr const char* kNothingSelectedCaption = "Veyra:";
inline constexpr const char* kThreadCreatedLine = QT_TRANSLATE_NOOP("CMainDlg", "创建线程成功!ID=%1");
inline constexpr const char* kThreadFailedLine = QT_TRANSLATE_NOOP("CMainDlg", "创建线程失败!");
inline constexpr const char* kLeaveDuringRun = QT_TRANSLATE_NOOP("CMainDlg", "任务正在进行，确定要离开吗?");

}  // namespace qelvar::ui

class CMainDlg : public QDialog, private qelvar::ui::RunView {
    Q_OBJECT
public:
    explicit CMainDlg(QWidget* parent = nullptr);
    ~CMainDlg() override;

    // Runs when the window is being made, before any of its controls exists
    // (start-up shows the splash here). Empty by default.
    static std::function<void()> s_createHook;

    // save = false writes the members into the controls; save = true reads
    // them back in the window's order and stops at the first edit that holds
    // no whole number or one out of its range (message, focus to that edit,
    // false; the members after it keep their values).
    bool DoDataExchange(bool save);

    void StartRun();
    void AddPictures();
    // Adds the files as "+" adds its choice: decoded in the background,
    // listed in this order, files no decoder accepts left out silently. A
    // folder stands for every picture under it, in natural name order, each
    // folder a batch of its own. Drops on the picture list and the program's
    // arguments come in here.
    void AddPictureFiles(const QStringList& paths);
    void RemovePicture();
    void RemoveAllPictures();
    void ShowSelectedPicture(const QItemSelection& selected);
    void BrowseFolder();
    void ShowHelp();
    void ShowAbout();

    // The stored settings, as the last exchange left them.
    int direction() const { return m_direction; }
    int cutCount() const { return m_cutCount; }
    int quality() const { return m_quality; }
    int naming() const { return m_naming; }
    bool shrinkEnabled() const { return m_shrinkEnabled; }
    int shrinkBy() const { return m_shrinkBy; }
    bool reverseOrder() const { return m_reverseOrder; }
    const QString& destFolder() const { return m_destFolder; }

    bool isRunning() const { return m_run != nullptr && !m_run->hasExited(); }
    bool isAddingPictures() const;
    qelvar::ui::PreviewFrame* preview() const { return m_preview; }
    qelvar::ui::RunSummary* summary() const { return m_summary; }
    qelvar::ui::HandCuts* handCuts() const { return m_handCuts; }

    // Every way out (Leave, Escape, the close box) ends here: a run still
    // going is stopped after its piece in hand and waited for first.
    void done(int result) override;

signals:
    // The files chosen so far have all been decoded and added (or skipped).
    void picturesAdded();

protected:
    // The platform's dialogs, replaceable where no person can click them.
    virtual QStringList choosePictureFiles();
    virtual QString chooseFolder();  // empty when cancelled

    // The window manager owns the system menu here, so its About entry is
    // offered from the window's own context menu.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // What a run reaches of the window (called on the window's thread).
    void setProgressRange(int rows) override;
    void stepProgress() override;
    void addInfoLine(const QString& line) override;
    void addFailureLine(const QString& line, const QString& reason) override;
    void confirmKeepName(const QString& fileName) override;
    void runEnded(const qelvar::RunReport& report) override;

    void findControls();
    void setUpControls();
    void connectControls();
    qelvar::RunSettings currentSettings() const;
    bool readNumber(QLineEdit* edit, int low, int high, int& member);
    void focusControl(QWidget* control);
    void showMessage(const QString& text, const QString& caption);
    void applyKeepNameRule();
    std::optional<QString> formatLimitRefusal(const qelvar::CutJob& job) const;
    void applyShrinkRule();
    void applyFormatRule();
    void finishRun();
    // Asks once when the run would replace files; false when it is not to start.
    bool askAboutExistingFiles(qelvar::CutJob& job);
    void reapRun();
    void showRunning(bool running);
    void updateCutLines();
    void applyLayoutRule();
    void setUpKeys();

    // Controls the code uses; found by their numbers once created.
    QProgressBar* m_progress = nullptr;
    QListWidget* m_infoList = nullptr;
    QComboBox* m_formatCombo = nullptr;
    qelvar::ui::PreviewFrame* m_preview = nullptr;

    int m_direction = 0;
    int m_cutCount = 1;
    int m_quality = 100;
    int m_naming = 1;
    bool m_shrinkEnabled = false;
    int m_shrinkBy = 0;
    bool m_reverseOrder = false;
    QIcon m_hIcon;
    QString m_destFolder;

    QPushButton* m_startButton = nullptr;
    QLineEdit* m_cutCountEdit = nullptr;
    QLineEdit* m_qualityEdit = nullptr;
    QLineEdit* m_shrinkWidthEdit = nullptr;
    QLineEdit* m_shrinkHeightEdit = nullptr;
    QLineEdit* m_prefixEdit = nullptr;
    QLineEdit* m_destFolderEdit = nullptr;
    QCheckBox* m_shrinkCheck = nullptr;
    QCheckBox* m_reverseCheck = nullptr;
    QCheckBox* m_losslessCheck = nullptr;
    QButtonGroup* m_directionGroup = nullptr;
    QButtonGroup* m_namingGroup = nullptr;
    QButtonGroup* m_shrinkByGroup = nullptr;

    qelvar::ui::CutLayoutGroup* m_cutLayout = nullptr;
    QPushButton* m_stopButton = nullptr;  // over the start button while a run goes on
    std::unique_ptr<qelvar::ui::CutLinePreview> m_cutLines;
    qelvar::ui::HandCuts* m_handCuts = nullptr;  // lines placed by hand on the preview

    qelvar::ui::PictureList* m_pictures = nullptr;
    std::unique_ptr<qelvar::ui::WindowRun> m_run;
    QPointer<QMessageBox> m_keepNameBox;  // open while the worker waits for it
    bool m_runFillsProgress = false;      // the run in hand set the bar's range
    qelvar::ui::RunSummary* m_summary = nullptr;
    qelvar::ui::ScreenFit* m_screenFit = nullptr;
    bool m_leaveAsked = false;              // the person said yes to leaving during a run
    QPointer<QMessageBox> m_leaveQuestion;  // open while the person decides
};
