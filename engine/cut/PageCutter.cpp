/*
 * Splits a picture into pages and cuts each one with a Cutter of its own, numbering pieces on from
 * the page before. A picture held whole is trimmed from its pixels, and each page is either cut in
 * place or copied out and shrunk. A streamed picture goes through begin, row and needsAnotherPass.
 * When trimming, a border-only pass comes first, then one pass per page fed through a PageCrop.
 * m_pages, m_page, m_cutter and m_firstPiece carry the state between calls.
 */
#include "engine/cut/PageCutter.h"

#include "engine/plan/PageFrames.h"

#include <cstring>
#include <new>
#include <utility>

namespace qelvar {

namespace {

// Page `page` of a picture held whole, as a picture of its own shrunk as the
// job shrinks it; null with the reason when memory was refused.
std::shared_ptr<kit::Picture> shrunkPage(const kit::Picture& picture, const kit::Box& page, const CutJob& job,
                                         std::string& why) {
    // The deleter calls destroy before delete whenever the last owner lets go.
    std::shared_ptr<kit::Picture> copy(new kit::Picture, [](kit::Picture* p) {
        p->destroy();
        delete p;
    });
    const kit::PictureView view = picture.view(page);
    if (!copy->create(view.width, view.height, 24, picture.hasAlpha())) {
        why = copy->error().text();
        return nullptr;
    }
    // Each row is converted to 24 bits. Alpha is copied only when the copy has an alpha plane.
    for (std::uint32_t y = 0; y < view.height; ++y) {
        view.rowAs24(y, copy->row(y));
        if (std::uint8_t* alpha = copy->alphaRow(y)) std::memcpy(alpha, view.alphaRow(y), view.width);
    }
    copy->setQuality(picture.quality());
    copy->setResolution(picture.xDpi(), picture.yDpi());
    copy->copyMetadataFrom(picture);
    // The page is shrunk from its own crop, not from the whole picture.
    if (!ApplyShrink(*copy, job)) {
        why = copy->error().text();
        return nullptr;
    }
    return copy;
}

CutJob withoutHandLines(const CutJob& job) {
    CutJob pages = job;
    pages.cutsAt.clear();
    return pages;
}

}  // namespace

PageCutter::PageCutter(const CutJob& job, const PieceOptions& options, const RunBudget& budget, PieceWriter& writer,
                       const std::atomic<bool>& stop, bool chapter, Note note)
    : m_job(withoutHandLines(job)), m_options(options), m_budget(budget), m_writer(writer), m_stop(stop),
      m_chapter(chapter), m_note(std::move(note)) {
    // Lines placed on the whole picture do not fall on its pages.
    if (!job.cutsAt.empty() && m_note) m_note("hand-placed cut lines are not used on trimmed or split pages");
}

void PageCutter::findPages(std::uint32_t width, std::uint32_t height, const std::optional<kit::Box>& content,
                           CutGrid grid) {
    kit::Box frame{0, 0, width, height};
    // When trimming finds no content box, the frame stays the whole picture and a note says so.
    if (m_job.trim && content)
        frame = TrimmedFrame(*content, m_job.trimMargin, width, height, grid);
    else if (m_job.trim && m_note)
        m_note("nothing but border: kept as it is, untrimmed");
    m_pages = m_chapter ? std::vector<kit::Box>{frame} : PagesOf(m_job, frame, grid);
}

PictureSize PageCutter::sizeOf(const kit::Box& page) const {
    const std::uint32_t width = page.right - page.left, height = page.bottom - page.top;
    // A chapter comes shrunk already, so its page keeps its box size; other pages take the job's
    // shrink.
    return m_chapter ? PictureSize{width, height} : ShrunkSize(m_job, width, height);
}

// The cutter of the page at m_page, its pieces numbered on from the pages
// before; the pages after it count as their equal division gives them.
Cutter& PageCutter::startPage() {
    // Counts the pieces of every later page as PieceRects would cut them at that page's size. With
    // three pages of 4, 6 and 2 pieces, starting page 0 passes after = 8.
    std::int64_t after = 0;
    for (std::size_t p = m_page + 1; p < m_pages->size(); ++p) {
        const PictureSize size = sizeOf((*m_pages)[p]);
        after += std::int64_t(PieceRects(m_job, size.width, size.height).size());
    }
    m_writer.startPage(m_firstPiece, after);
    m_cutter = std::make_unique<Cutter>(m_job, m_options, m_budget, m_writer, m_stop);
    return *m_cutter;
}

void PageCutter::cutWhole(std::shared_ptr<const kit::Picture> picture,
                          std::shared_ptr<const kit::JpegCoefficients> coefficients, PictureSize) {
    // With coefficients, the size is the JPEG grid's, which the pixels may not match.
    const std::uint32_t width = coefficients ? coefficients->grid().width : picture->width();
    const std::uint32_t height = coefficients ? coefficients->grid().height : picture->height();
    // A lossless page starts on the source's block grid.
    const CutGrid grid = coefficients ? CutGrid{coefficients->grid().stepX, coefficients->grid().stepY} : CutGrid{};
    std::optional<kit::Box> content;
    // The border is scanned only when the pixels match the grid's size. Otherwise content stays
    // empty and findPages notes the picture as all border.
    if (m_job.trim && picture && picture->width() == width && picture->height() == height) {
        TrimScan scan(width, height, m_job.trimTolerance);
        scan.addPicture(picture->view());
        content = scan.content();
    }
    findPages(width, height, content, grid);
    for (m_page = 0; m_page < m_pages->size(); ++m_page) {
        // A failed or stopped page ends the loop before m_heldDone is set, so complete stays
        // false.
        if (!cutHeldPage(picture, coefficients)) return;
        m_firstPiece += int(m_cutter->pieceCount());
    }
    m_heldDone = true;
}

bool PageCutter::cutHeldPage(const std::shared_ptr<const kit::Picture>& picture,
                             const std::shared_ptr<const kit::JpegCoefficients>& coefficients) {
    if (m_stop) {
        m_stopped = true;
        return false;
    }
    const kit::Box& page = (*m_pages)[m_page];
    const PictureSize size = sizeOf(page);
    Cutter& cutter = startPage();
    // A lossless page, or one the shrink leaves at its box size, is cut in place from the whole
    // picture. Any other page is copied out and shrunk first.
    if (coefficients || (size.width == page.right - page.left && size.height == page.bottom - page.top)) {
        cutter.cutArea(picture, coefficients, page);
    } else {
        std::shared_ptr<kit::Picture> shrunk = shrunkPage(*picture, page, m_job, m_failure);
        if (!shrunk) return false;
        cutter.cutWhole(std::move(shrunk));
    }
    return cutter.failure().empty() && !cutter.stopped();
}

kit::RowStream::Answer PageCutter::begin(const Layout& layout) {
    m_source = layout;
    // m_pages is empty only on a streamed picture's first call. Without trim, the pages are found
    // at once and the first page pass begins.
    if (!m_pages) {
        if (!m_job.trim) {
            findPages(layout.width, layout.height, std::nullopt, {});
            return beginPagePass();
        }
        // The first pass only looks for the border.
        try {
            m_scan.emplace(layout.width, layout.height, m_job.trimTolerance);
        } catch (const std::bad_alloc&) {
            m_failure = "Out of memory";
            return Answer::Stop;
        }
        return Answer::Stream;
    }
    return beginPagePass();
}

kit::RowStream::Answer PageCutter::beginPagePass() {
    // A further pass of the same page keeps its cutter; a new page gets one from startPage.
    Cutter& cutter = m_cutter ? *m_cutter : startPage();
    const kit::Box& page = (*m_pages)[m_page];
    const PictureSize size = sizeOf(page);
    try {
        m_rows = std::make_unique<PageCrop>(m_source, page, kit::ShrinkSize{size.width, size.height});
    } catch (const std::bad_alloc&) {
        m_failure = "Out of memory";
        return Answer::Stop;
    }
    return cutter.begin(m_rows->layout());
}

bool PageCutter::row(std::uint32_t y, const kit::PictureView& row) {
    if (m_stop) {
        m_stopped = true;
        return false;
    }
    if (!m_pages) {
        m_scan->addRow(y, row);
        return true;
    }
    return m_rows->take(y, row, *m_cutter);
}

bool PageCutter::needsAnotherPass() {
    if (!m_pages) {
        // After the border pass, the pages come from the scan's content and the page passes begin.
        // An incomplete scan asks for no more passes.
        if (!m_scan || !m_scan->complete()) return false;
        findPages(m_source.width, m_source.height, m_scan->content(), {});
        m_scan.reset();
        return true;
    }
    if (!m_cutter) return false;
    // The page's cutter may need another pass over the same rows first. Only a complete page with
    // pages after it moves on, adding its pieces to m_firstPiece.
    if (m_cutter->needsAnotherPass()) return true;
    if (!m_cutter->complete() || m_page + 1 >= m_pages->size()) return false;
    m_firstPiece += int(m_cutter->pieceCount());
    m_cutter.reset();
    ++m_page;
    return true;
}

bool PageCutter::complete() const {
    if (m_heldDone) return true;
    return m_pages && m_cutter && m_page + 1 == m_pages->size() && m_cutter->complete();
}

std::unique_ptr<PictureCut> MakePictureCut(const CutJob& job, const PieceOptions& options, const RunBudget& budget,
                                           PieceWriter& writer, const std::atomic<bool>& stop, bool chapter,
                                           PageCutter::Note note) {
    // A chapter's pages were joined whole: it is only ever trimmed.
    if (chapter ? !job.trim : !PagesWanted(job)) return std::make_unique<Cutter>(job, options, budget, writer, stop);
    return std::make_unique<PageCutter>(job, options, budget, writer, stop, chapter, std::move(note));
}

}  // namespace qelvar
