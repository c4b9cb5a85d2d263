#include "ui/CutLinePreview.h"

#include "engine/cut/Pyramid.h"
#include "engine/job/CutJob.h"
#include "engine/write/PyramidLayout.h"
#include "engine/write/LosslessJpeg.h"
#include "engine/plan/PageFrames.h"
#include "engine/plan/PieceLayout.h"
#include "engine/source/PageScan.h"
#include "engine/source/PreviewSource.h"
#include "engine/plan/ShrinkRule.h"
#include "engine/kit/Files.h"
#include "engine/plan/HandLines.h"
#include "ui/EnginePath.h"
#include "ui/PagePreview.h"
#include "ui/PreviewFrame.h"

#include <QRect>
#include <QRegion>

namespace qelvar::ui {

void CutLinePreview::setPicture(const QString& path, QSize size) {
    m_path = path;
    m_size = size;
}

void CutLinePreview::update(RunSettings settings, bool wanted) {
    // The settings read as a run would read them; the destination, naming
    // and quality do not move a cut.
    settings.destFolder = "-";
    settings.qualityText = "100";
    settings.naming = int(NamingMode::Numbered);
    settings.prefix.clear();
    const StartDecision decision = CheckStart(settings);
    m_job.reset();
    m_settingsLines.clear();
    m_snap.reset();
    if (!(wanted || !m_ownLines.empty()) || !decision.accepted || m_size.isEmpty()) {
        m_preview.setCutLines({}, {});
        if (decision.accepted) m_job = decision.job;
        return;
    }
    m_job = decision.job;
    const CutJob& job = *m_job;
    const PictureSize source{std::uint32_t(m_size.width()), std::uint32_t(m_size.height())};
    const PictureSize size = ShrunkSize(job, source.width, source.height);
    if (job.pyramid != PyramidKind::None) return showTiles(job, size.width, size.height);
    // Pages are cut as pictures of their own, by the settings alone.
    if (PagesWanted(job)) return showPages(job);
    const CutGrid grid = losslessGrid(job, size);
    // The picture's own lines, when it has them, in place of the settings'.
    // The cut lines stay where they would be without the overlap; the
    // strips that the overlapping pieces share are shaded.
    const CutJob cut = PictureCutJob(job, m_ownLines, source);
    CutJob plain = cut;
    plain.overlap = 0;
    std::vector<CropRect> rects, lines;
    if (const QuietLineScan* scan = job.smartCuts ? quietLines(job, size) : nullptr) {
        rects = PieceRects(cut, size.width, size.height, scan->quiet(), grid);
        lines = PieceRects(plain, size.width, size.height, scan->quiet(), grid);
    } else {
        rects = PieceRects(cut, size.width, size.height, nullptr, grid);
        lines = PieceRects(plain, size.width, size.height, nullptr, grid);
    }
    if (m_ownLines.empty()) noteSettingsLines(job, lines, size);
    auto toQRect = [](const CropRect& r) {
        return QRect(QPoint(int(r.left), int(r.top)), QPoint(int(r.right) - 1, int(r.bottom) - 1));
    };
    QList<QRect> pieces;
    QRegion shared;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].right <= lines[i].left || lines[i].bottom <= lines[i].top) continue;
        pieces.append(toQRect(lines[i]));
        if (job.overlap > 0) shared += QRegion(toQRect(rects[i])) - QRegion(toQRect(lines[i]));
    }
    m_preview.setCutLines(QSize(int(size.width), int(size.height)), pieces, QList<QRect>(shared.begin(), shared.end()));
}

// A lossless run's cuts keep to the picture's block grid: the lines are
// drawn where they will fall.
CutGrid CutLinePreview::losslessGrid(const CutJob& job, PictureSize size) {
    if (!CutsLosslessly(job)) return {};
    if (m_gridPath != m_path) {
        m_gridPath = m_path;
        m_grid.reset();
        kit::InputFile file;
        kit::Error error;
        if (file.open(toEnginePath(m_path), error)) m_grid = kit::losslessJpegGrid(file);
    }
    if (m_grid && m_grid->width == size.width && m_grid->height == size.height) return GridOf(*m_grid);
    return {};
}

// The picture's plain lines at the size the job shrinks it to, found again
// only when the picture, the shrink or the tolerance changes; null when it
// cannot be read.
const QuietLineScan* CutLinePreview::quietLines(const CutJob& job, PictureSize size) {
    if (m_scanPath != m_path || m_scanSize.width != size.width || m_scanSize.height != size.height ||
        m_scanTolerance != job.smartTolerance) {
        m_scanPath = m_path;
        m_scanSize = size;
        m_scan = ScanQuietLines(toEnginePath(m_path), job);
        m_scanTolerance = job.smartTolerance;
    }
    if (m_scan && m_scan->width() == size.width && m_scan->height() == size.height) return m_scan.get();
    return nullptr;
}

// Where the settings' cuts fall, back in the picture's own pixels: a line
// placed from them comes to the cut the settings made.
void CutLinePreview::noteSettingsLines(const CutJob& job, const std::vector<CropRect>& lines, PictureSize size) {
    m_settingsLines = HandLinesInSource(job, CutLinesOf(job, lines, size.width, size.height),
                                        PictureSize{std::uint32_t(m_size.width()), std::uint32_t(m_size.height())});
}

bool CutLinePreview::placesLines() const {
    return m_job && m_job->pyramid == PyramidKind::None && !m_job->join && !PagesWanted(*m_job);
}

bool CutLinePreview::columns() const { return m_job && m_job->direction == CutDirection::Vertical; }

std::int64_t CutLinePreview::snap(std::int64_t line, std::int64_t length, std::int64_t reach) {
    // Found once the settings change, when a line is first placed: a picture
    // no line is placed on is not read for it.
    if (!m_snap && m_job) {
        const PictureSize source{std::uint32_t(m_size.width()), std::uint32_t(m_size.height())};
        const PictureSize size = ShrunkSize(*m_job, source.width, source.height);
        m_snap = HandLineSnapFor(*m_job, toEnginePath(m_path), source,
                                 m_job->smartCuts ? quietLines(*m_job, size) : nullptr, 0);
    }
    HandLineSnap snap = m_snap.value_or(HandLineSnap{});
    snap.reach = reach;
    return SnapHandLine(snap, line, length);
}

// Each page's pieces, in the picture's own pixels: a trim's border hatched,
// a spread's halves meeting on its middle line.
void CutLinePreview::showPages(const CutJob& job) {
    if (job.trim && (m_trimPath != m_path || m_trimTolerance != job.trimTolerance)) {
        m_trimPath = m_path;
        m_trimTolerance = job.trimTolerance;
        m_trimContent = ScanTrimContent(toEnginePath(m_path), job.trimTolerance);
    }
    m_preview.setCutLines(m_size, PagePieces(job, m_size, job.trim ? m_trimContent : std::nullopt));
}

// A pyramid's top level, the picture itself, as its tiles; DeepZoom's
// overlaps are shaded as shared strips are.
void CutLinePreview::showTiles(const CutJob& job, std::uint32_t width, std::uint32_t height) {
    const PyramidShape shape =
        PyramidShapeFor(job.pyramid, std::uint32_t(job.tileSize), std::uint32_t(job.overlap), width, height);
    PyramidShape plain = shape;
    plain.overlap = 0;
    QList<QRect> tiles;
    QRegion shared;
    for (std::uint32_t row = 0; row < TileCount(height, shape.tileSize); ++row)
        for (std::uint32_t column = 0; column < TileCount(width, shape.tileSize); ++column) {
            const auto rect = [&](const PyramidShape& s) {
                const TileSpan xs = TileSpanOf(column, width, s), ys = TileSpanOf(row, height, s);
                return QRect(int(xs.begin), int(ys.begin), int(xs.end - xs.begin), int(ys.end - ys.begin));
            };
            tiles.append(rect(plain));
            if (shape.overlap > 0) shared += QRegion(rect(shape)) - QRegion(rect(plain));
        }
    m_preview.setCutLines(QSize(int(width), int(height)), tiles, QList<QRect>(shared.begin(), shared.end()));
}

}  // namespace qelvar::ui
