// The cut lines over the preview: the pieces a run with the window's
// settings would cut from the picture shown, as the engine lays them out.
#pragma once

#include "engine/cut/HandLineSnap.h"
#include "engine/cut/QuietLineScan.h"
#include "engine/job/StartChecks.h"
#include "engine/kit/JpegCoefficients.h"
#include "engine/kit/Picture.h"
#include "engine/plan/ShrinkRule.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qelvar::ui {

class PreviewFrame;

class CutLinePreview {
public:
    explicit CutLinePreview(PreviewFrame& preview) : m_preview(preview) {}

    // The picture the preview is about to show, as listed.
    void setPicture(const QString& path, QSize size);
    // The picture's own lines (none: the settings cut it), in its pixels.
    void setOwnLines(std::vector<std::int64_t> lines) { m_ownLines = std::move(lines); }
    // Draws the pieces the settings cut from the picture, or no lines when
    // they are not wanted, the settings would be refused or no picture is
    // shown; a picture's own lines are drawn whenever the settings are
    // good. Smart cuts read the picture's pixels, once per picture.
    void update(RunSettings settings, bool wanted);

    // The settings' lines drawn, in the picture's pixels along the side they
    // cross; none while the picture has its own or none are drawn.
    const std::vector<std::int64_t>& settingsLines() const { return m_settingsLines; }
    // Whether lines can be placed on the picture: the settings are good and
    // cut it into pieces (a pyramid or a joined chapter has no lines of one
    // picture's own).
    bool placesLines() const;
    // Lines cross columns, not rows.
    bool columns() const;
    // Where a line placed at `line` of a side `length` long settles, as the
    // run's settings snap it.
    std::int64_t snap(std::int64_t line, std::int64_t length, std::int64_t reach);

private:
    void showTiles(const CutJob& job, std::uint32_t width, std::uint32_t height);
    CutGrid losslessGrid(const CutJob& job, PictureSize size);
    const QuietLineScan* quietLines(const CutJob& job, PictureSize size);
    void noteSettingsLines(const CutJob& job, const std::vector<CropRect>& lines, PictureSize size);
    void showPages(const CutJob& job);

    PreviewFrame& m_preview;
    QString m_path;
    QSize m_size;
    std::vector<std::int64_t> m_ownLines;
    // The settings last drawn by, when good, and what they give for placing lines.
    std::optional<CutJob> m_job;
    std::vector<std::int64_t> m_settingsLines;
    std::optional<HandLineSnap> m_snap;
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
