// Cuts a picture's pages (PageFrames.h) one after another, each by a cutter
// of its own as a picture of its own: shrunk on its own, its pieces numbered
// on from the page before. A picture held whole gives its pages from its
// pixels; a streamed one is decoded once a page, each pass handing the
// page's rows on (PageCrop), after a first pass that only looks for the
// border when the picture is trimmed.
#pragma once

#include "engine/cut/Cutter.h"
#include "engine/cut/PageCrop.h"
#include "engine/cut/PictureCut.h"
#include "engine/cut/TrimScan.h"
#include "engine/job/CutJob.h"
#include "engine/plan/ShrinkRule.h"
#include "engine/run/RunBudget.h"
#include "engine/write/PieceWriter.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qelvar {

class PageCutter final : public PictureCut {
public:
    // A line said of the picture (one that is all border).
    using Note = std::function<void(const std::string&)>;
    // A chapter of joined pages comes shrunk already and is never split:
    // only trimmed, as one picture.
    PageCutter(const CutJob& job, const PieceOptions& options, const RunBudget& budget, PieceWriter& writer,
               const std::atomic<bool>& stop, bool chapter, Note note);

    // Held whole, a picture is at its own size: pages are shrunk each.
    void cutWhole(std::shared_ptr<const kit::Picture> picture,
                  std::shared_ptr<const kit::JpegCoefficients> coefficients = nullptr, PictureSize = {}) override;
    Answer begin(const Layout& layout) override;
    bool row(std::uint32_t y, const kit::PictureView& row) override;
    bool needsAnotherPass() override;
    bool complete() const override;
    bool stopped() const override { return m_stopped || (m_cutter && m_cutter->stopped()); }
    const std::string& failure() const override {
        return m_failure.empty() && m_cutter ? m_cutter->failure() : m_failure;
    }

private:
    void findPages(std::uint32_t width, std::uint32_t height, const std::optional<kit::Box>& content, CutGrid grid);
    PictureSize sizeOf(const kit::Box& page) const;
    Cutter& startPage();
    bool cutHeldPage(const std::shared_ptr<const kit::Picture>& picture,
                     const std::shared_ptr<const kit::JpegCoefficients>& coefficients);
    Answer beginPagePass();

    const CutJob m_job;  // hand-placed lines left out: they are the whole picture's
    const PieceOptions m_options;
    const RunBudget m_budget;
    PieceWriter& m_writer;
    const std::atomic<bool>& m_stop;
    const bool m_chapter;
    Note m_note;

    std::optional<std::vector<kit::Box>> m_pages;  // once found
    std::size_t m_page = 0;                        // the page being cut
    int m_firstPiece = 0;                          // its first piece among the picture's
    std::unique_ptr<Cutter> m_cutter;              // the page's
    bool m_heldDone = false;
    bool m_stopped = false;
    std::string m_failure;

    // Streamed: the picture's layout, the border scan, the page's rows.
    Layout m_source;
    std::optional<TrimScan> m_scan;
    std::unique_ptr<PageCrop> m_rows;
};

// The cut the run gives a picture: the cutter itself, or at settings that
// find pages, a page cutter around it.
std::unique_ptr<PictureCut> MakePictureCut(const CutJob& job, const PieceOptions& options, const RunBudget& budget,
                                           PieceWriter& writer, const std::atomic<bool>& stop, bool chapter,
                                           PageCutter::Note note);

}  // namespace qelvar
