#include "ui/CMainDlg.h"

#include "engine/job/CutJob.h"
#include "engine/run/CutWorker.h"
#include "engine/kit/Files.h"
#include "engine/plan/BatchCollisions.h"
#include "engine/plan/FormatFit.h"
#include "engine/plan/PlannedNames.h"
#include "engine/plan/RunFolders.h"
#include "ui/CAboutDlg.h"
#include "ui/CHelpDlg.h"
#include "ui/ControlIds.h"
#include "ui/CutLayoutGroup.h"
#include "ui/CutLinePreview.h"
#include "ui/DialogTemplate.h"
#include "ui/EnginePath.h"
#include "ui/FolderBrowser.h"
#include "ui/HandCuts.h"
#include "ui/MainDlgTemplate.h"
#include "ui/MessageBoxes.h"
#include "ui/PictureImage.h"
#include "ui/ResourcePicture.h"
#include "ui/PictureList.h"
#include "ui/PreviewFrame.h"
#include "ui/OverwriteQuestion.h"
#include "ui/RunSummary.h"
#include "ui/ScreenFit.h"
#include "ui/Translations.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

using namespace qelvar;
using namespace qelvar::ui;

namespace {

QString appName() { return QCoreApplication::applicationName(); }

void checkRadio(QButtonGroup* group, int index) {
    if (QAbstractButton* button = group->button(index)) button->setChecked(true);
}

}  // namespace

std::function<void()> CMainDlg::s_createHook;

CMainDlg::CMainDlg(QWidget* parent) : QDialog(parent), m_hIcon(QStringLiteral(":/icon/128")) {
    if (s_createHook) s_createHook();
    const DialogUnits units =
        setUpTemplateDialog(*this, tr(kMainCaption), kMainDlgWidth, std::max(kMainDlgHeight, kRunSummaryBottom));
    setWindowIcon(m_hIcon);
    createTemplateControls(*this, units, mainDlgTemplate());
    createTemplateControls(*this, units, runSummaryTemplate());
    findControls();
    setUpControls();
    connectControls();
    // Last: it takes over every control made so far.
    m_screenFit = new ScreenFit(*this);
}

CMainDlg::~CMainDlg() { finishRun(); }

void CMainDlg::findControls() {
    m_cutLayout = new CutLayoutGroup(*this);
    auto find = [this]<typename W>(W*& member, int id) { member = findChild<W*>(controlName(id)); };
    find(m_progress, IdProgress);
    find(m_infoList, IdInfoList);
    find(m_formatCombo, IdFormat);
    find(m_preview, IdPreview);
    m_cutLines = std::make_unique<CutLinePreview>(*m_preview);
    find(m_startButton, IdStart);
    find(m_cutCountEdit, IdCutCount);
    find(m_qualityEdit, IdQuality);
    find(m_shrinkWidthEdit, IdShrinkWidth);
    find(m_shrinkHeightEdit, IdShrinkHeight);
    find(m_prefixEdit, IdPrefix);
    find(m_destFolderEdit, IdDestFolder);
    find(m_shrinkCheck, IdShrinkEnabled);
    find(m_reverseCheck, IdReverseOrder);
    find(m_losslessCheck, IdLossless);
    find(m_stopButton, IdStop);
    m_summary = new RunSummary(*this, *m_infoList);

    auto makeGroup = [this](int first, int second) {
        auto* group = new QButtonGroup(this);
        group->addButton(findChild<QRadioButton*>(controlName(first)), 0);
        group->addButton(findChild<QRadioButton*>(controlName(second)), 1);
        return group;
    };
    m_directionGroup = makeGroup(IdHorizontal, IdVertical);
    m_namingGroup = makeGroup(IdKeepName, IdNumbered);
    m_shrinkByGroup = makeGroup(IdShrinkByWidth, IdShrinkByHeight);
}

void CMainDlg::setUpControls() {
    m_stopButton->hide();
    DoDataExchange(false);

    m_pictures = new PictureList(*findChild<QTableWidget*>(controlName(IdPictureList)),
                                 *findChild<QLabel*>(controlName(IdPictureCount)), this);
    m_handCuts = new HandCuts(*this, *m_pictures, *m_preview, *m_cutLines);

    for (const OutputFormatInfo& format : kOutputFormats) m_formatCombo->addItem(EngineText(format.listText));
    m_formatCombo->setCurrentIndex(0);

    m_shrinkWidthEdit->setText(QStringLiteral("320"));
    m_shrinkHeightEdit->setText(QStringLiteral("240"));
    m_prefixEdit->clear();

    applyKeepNameRule();
    applyShrinkRule();
    applyLayoutRule();
    setUpKeys();
    applyFormatRule();
    // The first Tab stop starts with the focus, not the default button.
    findChild<QWidget*>(controlName(IdCancel))->setFocus();

    QImage defaultPicture;
    kit::Picture picture;
    if (loadResourcePicture(picture, QStringLiteral(":/JPG/129"))) defaultPicture = toQImage(picture);
    m_preview->setPicture(defaultPicture);
}

void CMainDlg::connectControls() {
    auto button = [this](int id) { return findChild<QPushButton*>(controlName(id)); };
    connect(button(IdCancel), &QPushButton::clicked, this, &QDialog::reject);
    connect(button(IdStart), &QPushButton::clicked, this, &CMainDlg::StartRun);
    connect(button(IdHelp), &QPushButton::clicked, this, &CMainDlg::ShowHelp);
    connect(button(IdAbout), &QPushButton::clicked, this, &CMainDlg::ShowAbout);
    connect(button(IdBrowseFolder), &QPushButton::clicked, this, &CMainDlg::BrowseFolder);
    connect(button(IdAddPictures), &QPushButton::clicked, this, &CMainDlg::AddPictures);
    connect(button(IdRemovePicture), &QPushButton::clicked, this, &CMainDlg::RemovePicture);
    connect(button(IdRemoveAll), &QPushButton::clicked, this, &CMainDlg::RemoveAllPictures);

    connect(m_formatCombo, &QComboBox::currentIndexChanged, this, &CMainDlg::applyFormatRule);
    connect(m_losslessCheck, &QCheckBox::toggled, this, [this] {
        applyFormatRule();
        updateCutLines();
    });
    // Only the user's edits count: the exchange's own writes do not re-run it.
    connect(m_cutCountEdit, &QLineEdit::textEdited, this, [this] {
        DoDataExchange(true);
        applyKeepNameRule();
    });
    connect(m_shrinkCheck, &QCheckBox::clicked, this, [this] {
        DoDataExchange(true);
        applyShrinkRule();
    });
    connect(m_pictures, &PictureList::selectionChanged, this, &CMainDlg::ShowSelectedPicture);
    connect(m_pictures, &PictureList::added, this, &CMainDlg::picturesAdded);
    connect(m_pictures, &PictureList::unreadable, m_summary, &RunSummary::unreadable);

    connect(m_stopButton, &QPushButton::clicked, this, [this] {
        if (m_run) m_run->requestStop();
    });
    // The cut lines follow every setting that moves a cut.
    connect(m_cutLayout, &CutLayoutGroup::changed, this, &CMainDlg::updateCutLines);
    connect(m_cutLayout, &CutLayoutGroup::changed, this, &CMainDlg::applyLayoutRule);
    connect(m_handCuts, &HandCuts::linesChanged, this, &CMainDlg::updateCutLines);
    for (QLineEdit* edit : {m_cutCountEdit, m_shrinkWidthEdit, m_shrinkHeightEdit})
        connect(edit, &QLineEdit::textChanged, this, &CMainDlg::updateCutLines);
    for (QButtonGroup* group : {m_directionGroup, m_shrinkByGroup})
        connect(group, &QButtonGroup::idToggled, this, &CMainDlg::updateCutLines);
    for (QCheckBox* box : {m_shrinkCheck, m_reverseCheck})
        connect(box, &QCheckBox::toggled, this, &CMainDlg::updateCutLines);
}

// ---- Exchange and enable rules -------------------------------------------

bool CMainDlg::DoDataExchange(bool save) {
    if (!save) {
        checkRadio(m_directionGroup, m_direction);
        m_cutCountEdit->setText(QString::number(m_cutCount));
        m_qualityEdit->setText(QString::number(m_quality));
        checkRadio(m_namingGroup, m_naming);
        m_shrinkCheck->setChecked(m_shrinkEnabled);
        checkRadio(m_shrinkByGroup, m_shrinkBy);
        m_reverseCheck->setChecked(m_reverseOrder);
        return true;
    }
    m_direction = m_directionGroup->checkedId();
    if (!readNumber(m_cutCountEdit, kMinCutCount, kMaxCutCount, m_cutCount)) return false;
    // The quality is a JPEG setting: while its edit is disabled, whatever it
    // holds is left alone, and the value kept is the last one read.
    if (m_formatCombo->currentIndex() == int(OutputFormat::Jpg) && m_qualityEdit->isEnabled() &&
        !readNumber(m_qualityEdit, kMinQuality, kMaxQuality, m_quality))
        return false;
    m_naming = m_namingGroup->checkedId();
    m_shrinkEnabled = m_shrinkCheck->isChecked();
    m_shrinkBy = m_shrinkByGroup->checkedId();
    m_reverseOrder = m_reverseCheck->isChecked();
    return true;
}

bool CMainDlg::readNumber(QLineEdit* edit, int low, int high, int& member) {
    const auto value = ParseWholeNumber(edit->text().toStdString());
    QString problem;
    if (!value)
        problem = QString::fromUtf8(kNotAnInteger);
    else if (*value < low || *value > high)
        problem = QString::fromStdString(OutOfRangeMessage(low, high));
    if (problem.isEmpty()) {
        member = *value;
        return true;
    }
    showMessage(problem, appName());
    focusControl(edit);
    return false;
}

// Pieces larger than the chosen format holds, known from the listed sizes.
// Each source's own format, and a joined chapter's size, are known only as
// the run reads them: it refuses those pictures before encoding any piece.
std::optional<QString> CMainDlg::formatLimitRefusal(const qelvar::CutJob& job) const {
    if (job.join || job.format == OutputFormat::Same) return std::nullopt;
    for (int row = 0; row < m_pictures->count(); ++row) {
        const QSize size = m_pictures->size(row);
        if (size.isEmpty()) continue;
        const auto why = PictureOverFormatLimit(job, kit::Format::Unknown, std::uint32_t(size.width()),
                                                std::uint32_t(size.height()));
        if (why)
            return EngineText(kPieceTooLargeForFormat) + "\n" + m_pictures->path(row) + ": " +
                   QString::fromStdString(*why);
    }
    return std::nullopt;
}

void CMainDlg::applyKeepNameRule() { findChild<QRadioButton*>(controlName(IdKeepName))->setEnabled(m_cutCount == 0); }

// The quality goes with the formats that take it, unless JPEG sources are
// cut losslessly, which the JPEG formats (JPG, and each source's own) allow,
// and JPEG XL, which stores such pieces losslessly recompressed.
void CMainDlg::applyFormatRule() {
    const int index = m_formatCombo->currentIndex();
    const bool losslessOffered =
        index == int(OutputFormat::Jpg) || index == int(OutputFormat::Same) || index == int(OutputFormat::Jxl);
    m_losslessCheck->setEnabled(losslessOffered);
    m_qualityEdit->setEnabled(FormatTakesQuality(index) && !(losslessOffered && m_losslessCheck->isChecked()));
    findChild<QCheckBox*>(controlName(IdGifSingleFrame))->setEnabled(index == int(OutputFormat::Gif));
}

void CMainDlg::applyShrinkRule() {
    for (int id : {IdShrinkByWidth, IdShrinkByHeight, IdShrinkWidth, IdShrinkHeight})
        findChild<QWidget*>(controlName(id))->setEnabled(m_shrinkEnabled);
}

void CMainDlg::applyLayoutRule() {
    // A grid sets both the count and the direction of the cuts, a piece size
    // the count: what they replace is shown as not applying, values kept.
    RunSettings s;
    m_cutLayout->fill(s);
    for (int id : {IdHorizontal, IdVertical}) findChild<QWidget*>(controlName(id))->setEnabled(!s.gridEnabled);
    m_cutCountEdit->setEnabled(!s.gridEnabled && !s.pieceSizeEnabled);
}

void CMainDlg::setUpKeys() {
    auto* table = findChild<QTableWidget*>(controlName(IdPictureList));
    // Only in the list: elsewhere Delete belongs to the edits.
    auto* remove = new QShortcut(QKeySequence::Delete, table, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, [this] { m_pictures->removeEverySelected(); });
    // An edit with the focus takes Ctrl+A for its own text first.
    connect(new QShortcut(QKeySequence::SelectAll, this), &QShortcut::activated, m_pictures, &PictureList::selectAll);
    connect(new QShortcut(QKeySequence::Open, this), &QShortcut::activated, this, &CMainDlg::AddPictures);
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this, &CMainDlg::ShowHelp);
}

void CMainDlg::focusControl(QWidget* control) {
    control->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
}

void CMainDlg::showMessage(const QString& text, const QString& caption) { ShowPlainBox(text, this, caption); }

// ---- The start of a run ---------------------------------------------------

RunSettings CMainDlg::currentSettings() const {
    RunSettings s;
    s.destFolder = toEnginePath(m_destFolder);
    s.direction = m_directionGroup->checkedId();
    s.cutCountText = m_cutCountEdit->text().toStdString();
    s.formatIndex = m_formatCombo->currentIndex();
    s.qualityText = m_qualityEdit->text().toStdString();
    s.shrinkEnabled = m_shrinkCheck->isChecked();
    s.shrinkBy = m_shrinkByGroup->checkedId();
    s.shrinkWidthText = m_shrinkWidthEdit->text().toStdString();
    s.shrinkHeightText = m_shrinkHeightEdit->text().toStdString();
    s.naming = m_namingGroup->checkedId();
    s.prefix = m_prefixEdit->text().toStdString();
    s.reverseOrder = m_reverseCheck->isChecked();
    s.lossless = m_losslessCheck->isEnabled() && m_losslessCheck->isChecked();
    m_cutLayout->fill(s);
    s.keepMetadata = findChild<QCheckBox*>(controlName(IdKeepMetadata))->isChecked();
    const auto* gif = findChild<QCheckBox*>(controlName(IdGifSingleFrame));
    s.gifSingleFrame = gif->isEnabled() && gif->isChecked();
    return s;
}

void CMainDlg::StartRun() {
    const StartDecision decision = CheckStart(currentSettings());
    if (!decision.accepted) {
        showMessage(EngineText(decision.message), appName());
        switch (decision.field) {
        case SettingField::DestFolder: focusControl(findChild<QWidget*>(controlName(IdBrowseFolder))); break;
        case SettingField::Quality: focusControl(m_qualityEdit); break;
        // Keep-name is refused because of the cut count, which is what to change.
        case SettingField::CutCount:
        case SettingField::Naming: focusControl(m_cutCountEdit); break;
        case SettingField::Prefix: focusControl(m_prefixEdit); break;
        case SettingField::Grid:
        case SettingField::GridColumns:
        case SettingField::GridRows:
        case SettingField::PieceSize:
        case SettingField::Tolerance:
        case SettingField::FirstNumber:
        case SettingField::Overlap:
        case SettingField::Pyramid:
        case SettingField::TileSize:
        case SettingField::SpreadRatio:
        case SettingField::TrimTolerance:
        case SettingField::TrimMargin: focusControl(m_cutLayout->controlFor(decision.field)); break;
        case SettingField::None: break;
        }
        return;
    }
    // Equal pieces are as large as each picture makes them; a joined
    // chapter's are known once its pages are read, and the run answers for them.
    for (int row = 0; !decision.job.join && row < m_pictures->count(); ++row) {
        const QSize size = m_pictures->size(row);
        if (size.isEmpty() || OverlapFits(decision.job, std::uint32_t(size.width()), std::uint32_t(size.height())))
            continue;
        showMessage(QString::fromUtf8(kOverlapTooLarge), appName());
        focusControl(m_cutLayout->controlFor(SettingField::Overlap));
        return;
    }
    if (const auto refusal = formatLimitRefusal(decision.job)) {
        showMessage(*refusal, appName());
        return;
    }
    // The folder was chosen with the browser; it may have gone since, or
    // become a path the system will not look at.
    if (const auto refusal = CheckDestFolder(decision.job.destFolder, false)) {
        showMessage(EngineText(*refusal), appName());
        focusControl(findChild<QWidget*>(controlName(IdBrowseFolder)));
        return;
    }
    for (const std::string& folder : FoldersOfRun(decision.job.destFolder, *m_pictures))
        for (const kit::RemovedTemp& stale : kit::removeStaleTempFiles(folder))
            qWarning("removed %s, a temporary %s left by a run that was killed", stale.path.c_str(),
                     stale.folder ? "folder" : "file");
    if (const auto collision = FindKeepNameCollision(decision.job, *m_pictures)) {
        showMessage(EngineText(KeepNameCollisionMessage(*collision)), appName());
        return;
    }
    if (const auto collision = FindBatchCollision(decision.job, *m_pictures)) {
        showMessage(EngineText(BatchCollisionMessage(*collision)), appName());
        return;
    }
    CutJob job = decision.job;
    if (!askAboutExistingFiles(job)) return;
    m_infoList->clear();
    m_summary->runStarted(m_destFolder);
    if (!DoDataExchange(true)) return;

    finishRun();  // the previous run has ended; its thread is joined here
    RunView& view = *this;
    auto run = std::make_unique<WindowRun>(*this, *m_pictures, view, job);
    if (!run->start([this] { reapRun(); })) {
        addInfoLine(tr(kThreadFailedLine));
        return;
    }
    addInfoLine(tr(kThreadCreatedLine).arg(run->threadNumber()));
    m_run = std::move(run);
    m_startButton->setEnabled(false);
    showRunning(true);
}

bool CMainDlg::askAboutExistingFiles(CutJob& job) {
    // Keep-name runs already show every name before it is written.
    if (job.naming != NamingMode::Numbered) return true;
    std::vector<PlannedPicture> pictures;
    for (int row = 0; row < m_pictures->count(); ++row) {
        const QSize size = m_pictures->size(row);
        pictures.push_back({m_pictures->rowPath(row), std::uint32_t(std::max(size.width(), 0)),
                            std::uint32_t(std::max(size.height(), 0)), m_pictures->rowFolder(row)});
    }
    const auto existing = ExistingOutputPaths(job, pictures);
    if (existing.empty()) return true;
    switch (OverwriteQuestion::ask(this, int(existing.size()))) {
    case OverwriteAnswer::Replace: return true;
    case OverwriteAnswer::Skip: job.skipExisting = true; return true;
    case OverwriteAnswer::Cancel: return false;
    }
    return false;
}

void CMainDlg::showRunning(bool running) {
    m_stopButton->setVisible(running);
    if (running) m_stopButton->raise();
}

void CMainDlg::finishRun() {
    // Moved out first: events served while waiting may ask to reap it too.
    if (auto run = std::move(m_run)) run->stopAndWait();
}

void CMainDlg::reapRun() {
    if (m_run && m_run->hasExited()) finishRun();
}

void CMainDlg::done(int result) {
    if (m_leaveQuestion) return;  // asked already; the answer decides
    if (isRunning() && !m_leaveAsked) {
        QMessageBox ask(QMessageBox::NoIcon, appName(), tr(kLeaveDuringRun), QMessageBox::Yes | QMessageBox::No, this);
        ask.setDefaultButton(QMessageBox::No);
        FitCaption(ask);
        m_leaveQuestion = &ask;
        const int answer = ask.exec();
        m_leaveQuestion = nullptr;
        if (answer != QMessageBox::Yes) return;
        // The run may have ended while the question stood; leave all the same.
        m_leaveAsked = true;
    }
    if (m_keepNameBox) {
        // The worker waits for this box, which can only close once we return:
        // close it, keep the run from reaching the window, and end afterwards.
        if (m_run) m_run->closeSink();
        m_keepNameBox->done(QMessageBox::Ok);
        QTimer::singleShot(0, this, [this, result] { done(result); });
        return;
    }
    // Gone from the screen at once; the worker may still be finishing a big picture.
    hide();
    finishRun();
    m_leaveAsked = false;
    QDialog::done(result);
}

// ---- What a run reaches of the window ------------------------------------

void CMainDlg::setProgressRange(int rows) {
    // Every run counts from an empty bar, whatever the last one left.
    m_progress->setRange(0, std::max(rows, 0));
    m_progress->setValue(0);
    m_progress->setFormat(QStringLiteral("%v / %m"));
    m_progress->setTextVisible(true);
    m_runFillsProgress = true;
}

void CMainDlg::stepProgress() { m_progress->setValue(std::min(m_progress->value() + 1, m_progress->maximum())); }

void CMainDlg::addInfoLine(const QString& line) {
    m_infoList->addItem(line);
    m_infoList->setCurrentRow(m_infoList->count() - 1);
}

void CMainDlg::addFailureLine(const QString& line, const QString& reason) {
    addInfoLine(line);
    RunSummary::markFailure(*m_infoList->item(m_infoList->count() - 1), reason);
    m_summary->showCurrentLine();
}

void CMainDlg::confirmKeepName(const QString& fileName) {
    QMessageBox box(QMessageBox::NoIcon, appName(), fileName, QMessageBox::Ok, this);
    FitCaption(box);
    m_keepNameBox = &box;
    box.exec();
    m_keepNameBox = nullptr;
}

void CMainDlg::runEnded(const RunReport& report) {
    // Rows removed during the run take their steps with them; the bar still
    // ends full, as "任务结束" says. An empty list never touched it. A stopped
    // run leaves it where it stopped.
    if (m_runFillsProgress && !report.stopped) m_progress->setValue(m_progress->maximum());
    m_summary->runEnded(report);
    m_runFillsProgress = false;
    m_startButton->setEnabled(true);
    showRunning(false);
}

// ---- The picture list -----------------------------------------------------

QStringList CMainDlg::choosePictureFiles() {
    return QFileDialog::getOpenFileNames(this, QString(), QString(), tr(kPictureFilter));
}

QString CMainDlg::chooseFolder() { return BrowseForFolder(this, tr(kFolderBrowserTitle)); }

bool CMainDlg::isAddingPictures() const { return m_pictures->isAdding(); }

void CMainDlg::AddPictures() { AddPictureFiles(choosePictureFiles()); }

void CMainDlg::AddPictureFiles(const QStringList& paths) { m_pictures->add(paths); }

void CMainDlg::RemovePicture() {
    if (!m_pictures->removeSelected()) showMessage(tr(kNothingSelected), QString::fromUtf8(kNothingSelectedCaption));
}

void CMainDlg::RemoveAllPictures() { m_pictures->removeAll(); }

// ---- Preview, folder, Help and About ---------------------------------------

void CMainDlg::ShowSelectedPicture(const QItemSelection& selected) {
    // Of the rows one gesture selects, the last one is what stays shown.
    int row = -1;
    for (const QModelIndex& index : selected.indexes()) row = std::max(row, index.row());
    if (row < 0) return;
    m_preview->showPictureFile(m_pictures->path(row));
    m_cutLines->setPicture(m_pictures->path(row), m_pictures->size(row));
    m_handCuts->showRow(row);
    updateCutLines();
}

void CMainDlg::updateCutLines() { m_handCuts->update(currentSettings(), m_cutLayout->showCutLines()); }

void CMainDlg::BrowseFolder() {
    const QString folder = chooseFolder();
    if (folder.isEmpty()) return;
    m_destFolder = folder;
    m_destFolderEdit->setText(folder);
}

void CMainDlg::ShowHelp() {
    CHelpDlg dlg(this);
    dlg.exec();
}

void CMainDlg::ShowAbout() {
    CAboutDlg dlg(this);
    dlg.exec();
}

void CMainDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addSeparator();
    QAction* about = menu.addAction(tr(kAboutMenuText));
    if (menu.exec(event->globalPos()) == about) ShowAbout();
}
