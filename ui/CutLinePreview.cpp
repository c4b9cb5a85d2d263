#include "ui/CutLinePreview.h"
#include "engine/kit/Io.h"

#include "engine/CutJob.h"
#include "engine/PieceLayout.h"
#include "engine/ShrinkRule.h"
#include "ui/EnginePath.h"
#include "ui/PreviewFrame.h"

#include <QRect>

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
    if (!wanted || !decision.accepted || m_size.isEmpty()) {
        m_preview.setCutLines({}, {});
        return;
    }
    const CutJob& job = decision.job;
    const PictureSize size = ShrunkSize(job, std::uint32_t(m_size.width()), std::uint32_t(m_size.height()));
    std::vector<CropRect> rects;
    if (job.smartCuts) {
        if (m_pixelsPath != m_path) {
            m_pixelsPath = m_path;
            if (!qelvar::kit::load(m_pixels, toEnginePath(m_path))) m_pixels.destroy();
        }
        kit::Picture pixels = m_pixels;
        if (pixels.isValid() && ApplyShrink(pixels, job)) {
            const kit::PictureView view = pixels.view();
            rects = PieceRects(job, pixels.width(), pixels.height(), &view);
        }
    }
    if (rects.empty()) rects = PieceRects(job, size.width, size.height);
    QList<QRect> pieces;
    for (const CropRect& r : rects)
        if (r.right > r.left && r.bottom > r.top)
            pieces.append(QRect(QPoint(int(r.left), int(r.top)), QPoint(int(r.right) - 1, int(r.bottom) - 1)));
    m_preview.setCutLines(QSize(int(size.width), int(size.height)), pieces);
}

}  // namespace qelvar::ui
