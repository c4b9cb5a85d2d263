// The cut lines over the preview: the pieces a run with the window's
// settings would cut from the picture shown, as the engine lays them out.
#pragma once

#include "engine/StartChecks.h"
#include "engine/kit/Picture.h"

#include <QSize>
#include <QString>

namespace qelvar::ui {

class PreviewFrame;

class CutLinePreview {
public:
    explicit CutLinePreview(PreviewFrame& preview) : m_preview(preview) {}

    // The picture the preview is about to show, as listed.
    void setPicture(const QString& path, QSize size);
    // Draws the pieces the settings cut from the picture, or no lines when
    // they are not wanted, the settings would be refused or no picture is
    // shown. Smart cuts read the picture's pixels, once per picture.
    void update(RunSettings settings, bool wanted);

private:
    PreviewFrame& m_preview;
    QString m_path;
    QSize m_size;
    kit::Picture m_pixels;
    QString m_pixelsPath;  // whose pixels m_pixels holds
};

}  // namespace qelvar::ui
