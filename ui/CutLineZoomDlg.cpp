/*
 * Builds the larger view: a ZoomedPicture fills the dialog, and a CutLineMouse on its viewport
 * turns clicks and drags into the editor's lines. The pieces shown are the preview frame's, so
 * each change it signals is redrawn here through linesChanged.
 */
#include "ui/CutLineZoomDlg.h"

#include "ui/CutLineEditor.h"
#include "ui/CutLineMouse.h"
#include "ui/PreviewFrame.h"
#include "ui/ZoomedPicture.h"

#include <QFileInfo>
#include <QScreen>
#include <QVBoxLayout>

namespace qelvar::ui {

CutLineZoomDlg::CutLineZoomDlg(QWidget* parent, CutLineEditor& editor, PreviewFrame& preview, const QString& path,
                               QSize size)
    : QDialog(parent), m_editor(editor), m_preview(preview), m_picture(new ZoomedPicture(path, size, this)) {
    setWindowTitle(tr(kZoomViewCaption).arg(QFileInfo(path).fileName()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_picture);
    const QRect screen = (parent ? parent->screen() : QWidget::screen())->availableGeometry();
    // Width is the picture's plus 40, at least 640 and at most four fifths of the screen; e.g. a
    // 1000-pixel picture on a 1920 screen gives min(1536, 1040) = 1040.
    resize(std::min(screen.width() * 4 / 5, std::max(640, size.width() + 40)), screen.height() * 4 / 5);
    m_mouse = new CutLineMouse(
        *m_picture->viewport(), *m_picture, editor,
        [this](QPointF at) {
            // Only the picture coordinate the lines are placed along is kept: x when cutting into
            // columns, y for rows.
            const QPointF pixel = m_picture->toPicture(at);
            return m_editor.columns() ? pixel.x() : pixel.y();
        },
        [this] { return 1 / m_picture->scale(); });
    connect(&preview, &PreviewFrame::cutLinesChanged, this, &CutLineZoomDlg::linesChanged);
    // Full size at first, from the top (or the left, when cutting into columns).
    m_picture->setScale(1, QPointF(0, 0));
    // Drawn once now, since the signal only comes on a later change.
    linesChanged();
}

void CutLineZoomDlg::linesChanged() {
    m_picture->setCuts(m_preview.cutPieces(), m_editor.takenShare(), m_editor.columns(), m_editor.dragging());
}

}  // namespace qelvar::ui
