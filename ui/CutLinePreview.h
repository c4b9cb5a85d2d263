// The cut lines over the preview: the pieces a run with the window's
// settings would cut from the picture shown, as the engine lays them out.
#pragma once

#include "engine/cut/QuietLineScan.h"
#include "engine/job/StartChecks.h"
#include "engine/kit/JpegCoefficients.h"
#include "engine/kit/Picture.h"
#include "engine/plan/ShrinkRule.h"

#include <QSize>
#include <QString>

#include <memory>
#include <optional>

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
    void showTiles(const CutJob& job, std::uint32_t width, std::uint32_t height);
    void showPages(const CutJob& job);

    PreviewFrame& m_preview;
    QString m_path;
    QSize m_size;
    // The picture's plain lines at the size the settings shrink it to, with
    // the tolerance they were found with (null: it could not be read).
    std::unique_ptr<QuietLineScan> m_scan;
    QString m_scanPath;
    PictureSize m_scanSize;
    int m_scanTolerance = -1;
    // The picture's lossless block grid, when it is a JPEG that can be cut
    // losslessly; read once per picture.
    std::optional<kit::JpegGrid> m_grid;
    QString m_gridPath;
    // The part of the picture inside its border, found again only when the
    // picture or the trim's tolerance changes.
    std::optional<kit::Box> m_trimContent;
    QString m_trimPath;
    int m_trimTolerance = -1;
};

}  // namespace qelvar::ui
