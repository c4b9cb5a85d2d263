/*
 * Wires hand-placed cut lines into the main dialog. The constructor builds a CutLineEditor and a
 * CutLineMouse on the preview, hooks up the dialog's clear, zoom, import and export buttons, and
 * maps pointer positions from frame pixels to picture lines. showRow remembers the shown row as a
 * persistent index and closes any zoom view. update then loads that row's own lines and the
 * settings' lines into the editor. The lines live per row in PictureList, and import and export
 * move them between the list and a cuts file, matching pictures by resolved path.
 */
#include "ui/HandCuts.h"

#include "engine/plan/CutsFile.h"
#include "ui/ControlIds.h"
#include "ui/CutLineEditor.h"
#include "ui/CutLineMouse.h"
#include "ui/CutLinePreview.h"
#include "ui/CutLineZoomDlg.h"
#include "ui/EnginePath.h"
#include "ui/MessageBoxes.h"
#include "ui/PictureList.h"
#include "ui/PreviewFrame.h"
#include "ui/ZoomedPicture.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

namespace qelvar::ui {

namespace {

// Both the save and the open dialog use this filter; the text-file filter comes first, so it is
// the one selected at the start.
inline constexpr const char* kCutsFileFilter =
    QT_TRANSLATE_NOOP("qelvar::ui::HandCuts", "分割线文件 (*.txt);;所有文件 (*)");
inline constexpr const char* kNoOwnCuts = QT_TRANSLATE_NOOP("qelvar::ui::HandCuts", "没有图片有自己的分割线");
inline constexpr const char* kCutsNotWritten = QT_TRANSLATE_NOOP("qelvar::ui::HandCuts", "分割线文件未能写入:\n%1");
inline constexpr const char* kCutsFileFaults = QT_TRANSLATE_NOOP("qelvar::ui::HandCuts", "分割线文件中有错误的行:\n%1");
inline constexpr const char* kCutsNotListed =
    QT_TRANSLATE_NOOP("qelvar::ui::HandCuts", "不在列表中的图片: %1张，其分割线未导入");
// At most this many faulty lines are listed in the import message; with 14 faults, 10 are listed
// and then a line holding only "…".
constexpr int kFaultsShown = 10;

// The same file, however its path was spelt.
QString samePlace(const QString& path) {
    const QFileInfo info(path);
    // canonicalFilePath is empty for a file that does not exist, so the absolute path is used
    // instead; otherwise every missing file would compare equal to every other one.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

}  // namespace

HandCuts::HandCuts(QDialog& dialog, PictureList& list, PreviewFrame& preview, CutLinePreview& cutLines)
    : QObject(&dialog), m_dialog(dialog), m_list(list), m_preview(preview), m_cutLines(cutLines),
      m_editor(new CutLineEditor(list, this)), m_clear(dialog.findChild<QPushButton*>(controlName(IdClearCuts))),
      m_zoomButton(dialog.findChild<QPushButton*>(controlName(IdZoomView))) {
    // The frame shows the picture stretched: a pointer's place is the same
    // share of the picture's side as of the frame's.
    const auto side = [this](bool columns) { return double(columns ? m_preview.width() : m_preview.height()); };
    // The first callback turns a frame point into a position along the picture's cut axis; the
    // second gives picture pixels per frame pixel.
    m_mouse = new CutLineMouse(
        preview, preview, *m_editor,
        [this, side](QPointF at) {
            // Example: the picture is cut into columns, its length is 2000, the frame is 400 wide
            // and x is 100: 100 * 2000 / 400 = 500.
            const bool columns = m_editor->columns();
            return (columns ? at.x() : at.y()) * double(m_editor->length()) / side(columns);
        },
        [this, side] { return double(m_editor->length()) / side(m_editor->columns()); });
    // The reach is in picture pixels and is rounded before snapping; the editor's current length
    // is passed on each call, so snapping follows the shown picture.
    m_editor->setSnap([this](std::int64_t line, double reach) {
        return m_cutLines.snap(line, m_editor->length(), std::llround(reach));
    });
    chooseFile = [this](bool save) {
        const QString filter = tr(kCutsFileFilter);
        return save ? QFileDialog::getSaveFileName(&m_dialog, QString(), QString(), filter)
                    : QFileDialog::getOpenFileName(&m_dialog, QString(), QString(), filter);
    };
    // Any edit is passed on as linesChanged, so the owner redraws the preview.
    connect(m_editor, &CutLineEditor::changed, this, &HandCuts::linesChanged);
    // A double click shows the place clicked at full size.
    connect(m_mouse, &CutLineMouse::doubleClicked, this, [this](QPointF at) {
        // OpenZoomView returns without a view when no row is shown, which the check below catches.
        OpenZoomView();
        const int row = m_list.rowOf(m_row);
        // A frame of zero width or height would divide by zero in the scaling below, so centring
        // is skipped.
        if (!m_zoom || row < 0 || m_preview.width() <= 0 || m_preview.height() <= 0) return;
        const QSize size = m_list.size(row);
        // Example: frame 400x300, picture 2000x1500, click at (100, 60): the view is centred on
        // (500, 300).
        m_zoom->picture().centreOn(
            QPointF(at.x() * size.width() / m_preview.width(), at.y() * size.height() / m_preview.height()));
    });
    connect(m_clear, &QPushButton::clicked, this, &HandCuts::ClearCuts);
    connect(m_zoomButton, &QPushButton::clicked, this, &HandCuts::OpenZoomView);
    connect(dialog.findChild<QPushButton*>(controlName(IdImportCuts)), &QPushButton::clicked, this,
            &HandCuts::ImportCuts);
    connect(dialog.findChild<QPushButton*>(controlName(IdExportCuts)), &QPushButton::clicked, this,
            &HandCuts::ExportCuts);
    // Sets the buttons before any row is shown; with no row, the zoom button starts disabled.
    showEditing();
}

// The larger view reaches the editor, which goes with this.
HandCuts::~HandCuts() { delete m_zoom; }

void HandCuts::showRow(int row) {
    // A persistent index follows its row when other rows are removed or moved, and rowOf turns it
    // back into a row number, negative once the row is gone.
    m_row = m_list.handle(row);
    // The zoom view was built for the previous picture's path and size. It deletes itself on
    // close, and the QPointer then reads null.
    if (m_zoom) m_zoom->close();
}

void HandCuts::update(const RunSettings& settings, bool wanted) {
    const int row = m_list.rowOf(m_row);
    // The row's own lines are handed over before update, so update can choose between them and the
    // settings' lines.
    m_cutLines.setOwnLines(m_list.cuts(row));
    m_cutLines.update(settings, wanted);
    const QSize size = m_list.size(row);
    const bool columns = m_cutLines.columns();
    // The editor's length is the picture side the lines run along: the width for columns,
    // otherwise the height; an 800x3000 picture cut into rows gives 3000.
    m_editor->setPicture(row, columns ? size.width() : size.height(), columns);
    m_editor->setSettingsLines(m_cutLines.settingsLines());
    m_editor->setEnabled(m_cutLines.placesLines());
    showEditing();
}

// The line taken stands out, the pieces' sizes show while it is dragged.
void HandCuts::showEditing() {
    m_preview.setTakenLine(m_editor->takenShare(), m_editor->columns());
    m_preview.setShowPieceSizes(m_editor->dragging());
    // Clearing is offered only while the picture has lines of its own.
    m_clear->setEnabled(m_editor->hasOwnLines());
    m_zoomButton->setEnabled(m_list.rowOf(m_row) >= 0);
    if (m_zoom) m_zoom->linesChanged();
}

void HandCuts::ClearCuts() { m_editor->clear(); }

void HandCuts::OpenZoomView() {
    const int row = m_list.rowOf(m_row);
    if (row < 0) return;
    // Only one view exists at a time. After a close, the next open builds a new one for the
    // current row's picture.
    if (!m_zoom) {
        m_zoom = new CutLineZoomDlg(&m_dialog, *m_editor, m_preview, m_list.path(row), m_list.size(row));
        m_zoom->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Raising brings an already open view to the front.
    m_zoom->show();
    m_zoom->raise();
}

void HandCuts::ExportCuts() {
    std::vector<CutsFileEntry> entries;
    // Only rows with lines of their own are written. When there are none, a message is shown
    // instead and no file dialog opens.
    for (int row = 0; row < m_list.count(); ++row)
        if (auto lines = m_list.cuts(row); !lines.empty()) entries.push_back({m_list.rowPath(row), std::move(lines)});
    if (entries.empty()) return showMessage(tr(kNoOwnCuts));
    const QString file = chooseFile(true);
    if (file.isEmpty()) return;
    std::string error;
    // The engine's error text is converted the same way as its paths.
    if (!WriteCutsFile(toEnginePath(file), entries, &error))
        showMessage(tr(kCutsNotWritten).arg(fromEnginePath(error)));
}

void HandCuts::ImportCuts() {
    const QString file = chooseFile(false);
    if (file.isEmpty()) return;
    const CutsFileContents contents = ReadCutsFile(toEnginePath(file));
    int notListed = 0;
    for (const CutsFileEntry& entry : contents.entries) {
        const QString place = samePlace(fromEnginePath(entry.path));
        bool listed = false;
        // Every row is checked without stopping at the first match, so a picture listed twice gets
        // the lines in both rows; a later entry for the same picture overwrites an earlier one.
        for (int row = 0; row < m_list.count(); ++row)
            if (samePlace(m_list.path(row)) == place) {
                m_list.setCuts(row, entry.lines);
                listed = true;
            }
        if (!listed) ++notListed;
    }
    // Emitted once, after all rows are set, even when no entry matched.
    emit linesChanged();
    QStringList problems;
    for (std::size_t i = 0; i < contents.errors.size() && i < std::size_t(kFaultsShown); ++i)
        problems << fromEnginePath(contents.errors[i]);
    if (contents.errors.size() > std::size_t(kFaultsShown)) problems << QStringLiteral("…");
    QStringList said;
    if (!problems.isEmpty()) said << tr(kCutsFileFaults).arg(problems.join('\n'));
    if (notListed > 0) said << tr(kCutsNotListed).arg(notListed);
    // Faults and the unlisted count go into one box, separated by a blank line; no box appears
    // when there is nothing to report.
    if (!said.isEmpty()) showMessage(said.join(QStringLiteral("\n\n")));
}

// Message boxes are parented to the dialog, which places them over it.
void HandCuts::showMessage(const QString& text) { ShowPlainBox(text, &m_dialog); }

}  // namespace qelvar::ui
