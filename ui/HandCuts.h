// Cut lines placed by hand in the window: on the preview (and the larger
// view a double click opens), "清除分割线" beside it, and every picture's
// lines to and from a file ("导出分割线", "导入分割线") that qelvar-cut reads
// with --cuts-file. The lines live with the rows of the picture list.
#pragma once

#include "engine/job/StartChecks.h"
#include "ui/CutLineZoomDlg.h"

#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>

#include <functional>

class QDialog;
class QPushButton;

namespace qelvar::ui {

class CutLineEditor;
class CutLineMouse;
class CutLinePreview;
class PictureList;
class PreviewFrame;

class HandCuts : public QObject {
    Q_OBJECT
public:
    // Takes over the buttons, already made on the dialog, and the preview's mouse.
    HandCuts(QDialog& dialog, PictureList& list, PreviewFrame& preview, CutLinePreview& cutLines);
    ~HandCuts() override;

    // The row the preview shows now.
    void showRow(int row);
    // Draws the shown picture's lines (its own, or the settings' when
    // wanted) and makes them what editing starts from.
    void update(const RunSettings& settings, bool wanted);

    CutLineEditor& editor() { return *m_editor; }
    CutLineZoomDlg* zoomView() const { return m_zoom; }

    void ClearCuts();
    void OpenZoomView();
    void ExportCuts();
    void ImportCuts();

    // The file to write (save) or read; empty when cancelled. The platform's
    // file dialog unless a test answers.
    std::function<QString(bool save)> chooseFile;

signals:
    // The shown picture's lines changed: they are to be drawn again.
    void linesChanged();

private:
    void showEditing();
    void showMessage(const QString& text);

    QDialog& m_dialog;
    PictureList& m_list;
    PreviewFrame& m_preview;
    CutLinePreview& m_cutLines;
    CutLineEditor* m_editor;
    CutLineMouse* m_mouse;
    QPushButton* m_clear;
    QPushButton* m_zoomButton;
    QPersistentModelIndex m_row;
    QPointer<CutLineZoomDlg> m_zoom;
};

}  // namespace qelvar::ui
