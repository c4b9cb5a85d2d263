// The larger view of the selected picture, for placing cut lines where the
// preview's frame is too small to (a long strip fills it at thousands of
// rows a pixel): it scrolls and zooms, and takes the same clicks and drags
// as the preview, on the same lines.
#pragma once

#include <QDialog>

namespace qelvar::ui {

class CutLineEditor;
class CutLineMouse;
class PreviewFrame;
class ZoomedPicture;

inline constexpr const char* kZoomViewCaption = QT_TRANSLATE_NOOP("qelvar::ui::CutLineZoomDlg", "放大查看 - %1");

class CutLineZoomDlg : public QDialog {
    Q_OBJECT
public:
    // The picture of `path`, `size` pixels; the pieces drawn are the preview's.
    CutLineZoomDlg(QWidget* parent, CutLineEditor& editor, PreviewFrame& preview, const QString& path, QSize size);

    ZoomedPicture& picture() { return *m_picture; }
    CutLineMouse& mouse() { return *m_mouse; }
    // The lines or the one taken changed: drawn again.
    void linesChanged();

private:
    CutLineEditor& m_editor;
    PreviewFrame& m_preview;
    ZoomedPicture* m_picture;
    CutLineMouse* m_mouse;
};

}  // namespace qelvar::ui
