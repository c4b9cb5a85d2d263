/*
 * Works out each page's size in the joined chapter and feeds the pages' decoded rows, one page
 * after another, either onward as one tall picture or into a wide picture built whole. measure
 * probes every path and records each page's facts, its joined size and the chapter's size; stream,
 * assemble and the private helpers all index those vectors, so measure must succeed first. page
 * decodes one page at its joined size through PageRows, which offsets its rows and supplies opaque
 * alpha. stream hands those rows straight on, while assemble sends them through PlacedRows to each
 * page's column.
 */
#include "engine/source/JoinedPages.h"

#include "engine/source/PictureSizes.h"

#include "engine/run/Failure.h"
#include "engine/kit/Io.h"
#include "engine/kit/rows/AlphaVerdict.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace qelvar {

std::vector<PictureSize> JoinedPageSizes(const CutJob& job, const std::vector<PictureSize>& sizes) {
    // Vertical cuts make columns, so the pages join left to right and share a height; otherwise
    // they share a width. `across` reads that shared side.
    const bool leftToRight = job.direction == CutDirection::Vertical;
    const auto across = [leftToRight](PictureSize s) { return leftToRight ? s.height : s.width; };
    std::vector<PictureSize> joined;
    std::uint32_t common = std::numeric_limits<std::uint32_t>::max();
    for (const PictureSize& s : sizes) {
        joined.push_back(ShrunkSize(job, s.width, s.height));
        common = std::min(common, across(joined.back()));
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (across(joined[i]) == common) continue;  // as the shrink leaves it
        // The other side in proportion, as the shrink rule computes it: the
        // quotient first, then the product, truncated, never below a pixel.
        const double along = leftToRight ? sizes[i].width : sizes[i].height;
        const double side = across(sizes[i]);
        // For example, top to bottom without shrinking, pages of 1000x1500 and 800x1200 give a
        // common width of 800; the first page becomes 800 wide and trunc(800 * (1500 / 1000)) =
        // 1200 high, and the second keeps 800x1200.
        const auto other = std::uint32_t(std::max(1.0, std::trunc(common * (along / side))));
        joined[i] = leftToRight ? PictureSize{other, common} : PictureSize{common, other};
    }
    return joined;
}

ChapterSize JoinedChapterSize(const CutJob& job, const std::vector<PictureSize>& joined) {
    ChapterSize chapter;
    if (joined.empty()) return chapter;
    if (job.direction == CutDirection::Vertical) {
        // Every joined page already shares the front page's side across, so only the side along is
        // summed, in 64 bits, so that measure can report a total past a picture's limit.
        chapter.height = joined.front().height;
        for (const PictureSize& page : joined) chapter.width += page.width;
    } else {
        chapter.width = joined.front().width;
        for (const PictureSize& page : joined) chapter.height += page.height;
    }
    return chapter;
}

namespace {

// One page's rows, passed on as rows of the chapter.
class PageRows final : public kit::RowStream {
public:
    // streams: the page is read as its rows come, as a picture of its size
    // would be alone. paddingAlpha: its fourth byte was found to say nothing.
    PageRows(kit::RowStream& into, std::uint32_t top, PictureSize size, bool withAlpha, bool streams, bool paddingAlpha)
        : m_into(into), m_top(top), m_size(size), m_opaque(withAlpha ? size.width : 0, 255), m_streams(streams),
          m_paddingAlpha(paddingAlpha) {}

    bool changed = false;   // the page is not the size it was measured at
    bool wantsMore = true;  // false once `into` wants no more rows

    Answer begin(const Layout& layout) override {
        // Rows from the bottom would break the chapter's order. A page whose
        // fourth byte may be padding is held whole when it is small enough,
        // as it would be alone; a larger one streams, its verdict found
        // beforehand.
        if (layout.bottomUp || (!m_streams && layout.withAlpha && layout.alphaZeroIsPadding)) return Answer::Hold;
        // A layout other than the joined size measured means the rows would not fit the chapter;
        // `changed` lets page() report that after the load.
        if (layout.width != m_size.width || layout.height != m_size.height) {
            changed = true;
            return Answer::Stop;
        }
        return Answer::Stream;
    }
    bool row(std::uint32_t y, const kit::PictureView& row) override {
        kit::PictureView line = row;
        // When the chapter has alpha, a page without its own alpha, or whose alpha was judged
        // padding, gets the single row of 255s at stride 0, so every row reads the same opaque
        // line.
        if ((!line.alpha || m_paddingAlpha) && !m_opaque.empty()) {
            line.alpha = m_opaque.data();
            line.alphaStride = 0;
        }
        // Row y of the page is row top + y of the chapter; the answer is kept so that the caller
        // can stop after this page.
        wantsMore = m_into.row(m_top + y, line);
        return wantsMore;
    }

private:
    kit::RowStream& m_into;
    const std::uint32_t m_top;
    const PictureSize m_size;
    const std::vector<std::uint8_t> m_opaque;  // the alpha of a page that has none
    const bool m_streams, m_paddingAlpha;
};

// Whether a page's alpha plane says nothing, read row by row until the
// verdict is settled.
class AlphaScan final : public kit::RowStream {
public:
    kit::AlphaVerdict verdict;
    Answer begin(const Layout& layout) override { return layout.withAlpha ? Answer::Stream : Answer::Stop; }
    bool row(std::uint32_t, const kit::PictureView& row) override {
        verdict.note(row.alphaRow(0), row.width);
        // Reading ends as soon as the verdict is settled, so only as many rows are decoded as the
        // verdict needs.
        return !verdict.settled();
    }
};

// Rows placed into a picture from column `left` on, widened to 24 bits;
// the picture takes the settings of the first row it gets.
class PlacedRows final : public kit::RowStream {
public:
    PlacedRows(kit::Picture& out, std::uint32_t left) : m_out(out), m_left(left) {}
    Answer begin(const Layout&) override { return Answer::Stream; }
    std::uint32_t rowsIn = 0;
    bool row(std::uint32_t y, const kit::PictureView& row) override {
        ++rowsIn;
        // Only the first page's first row sets the picture's quality, resolution and colour
        // profile.
        if (y == 0 && m_left == 0) {
            m_out.setQuality(row.quality);
            m_out.setResolution(row.xDpi, row.yDpi);
            if (row.icc) m_out.setIccProfile(row.icc, row.iccSize);
        }
        // Pixels are three bytes each, so a page placed at column `left` starts 3 * left bytes
        // into the output row.
        row.rowAs24(0, m_out.row(y) + 3 * std::size_t(m_left));
        // When the output has alpha, PageRows has given every row an alpha plane, an opaque one
        // for pages without their own.
        if (std::uint8_t* alpha = m_out.alphaRow(y)) std::memcpy(alpha + m_left, row.alphaRow(0), row.width);
        return true;
    }

private:
    kit::Picture& m_out;
    const std::uint32_t m_left;
};

}  // namespace

JoinedPages::JoinedPages(const CutJob& job, std::vector<std::string> paths, const RunBudget& budget)
    : m_job(job), m_budget(budget), m_paths(std::move(paths)) {}

std::optional<PageFailure> JoinedPages::measure() {
    std::vector<PictureSize> sizes;
    m_withAlpha = false;
    m_facts.clear();
    for (std::size_t i = 0; i < m_paths.size(); ++i) {
        if (m_paths[i].empty()) return PageFailure{i, "The picture is no longer in the list"};
        kit::Error error;
        const auto facts = ProbePicture(m_paths[i], ProbeDepth::Layout, &error);
        // Only the layout is probed, and a failed probe names the page at fault.
        if (!facts) return PageFailure{i, Failure::of(error).reason};
        if (facts->size.width == 0 || facts->size.height == 0) return PageFailure{i, "the picture has no pixels"};
        sizes.push_back(facts->size);
        m_facts.push_back(*facts);
        if (i == 0) m_firstFormat = facts->format;
        m_withAlpha = m_withAlpha || facts->withAlpha;
    }
    m_sizes = JoinedPageSizes(m_job, sizes);
    const bool leftToRight = m_job.direction == CutDirection::Vertical;
    const ChapterSize chapter = JoinedChapterSize(m_job, m_sizes);
    const std::uint64_t along = leftToRight ? chapter.width : chapter.height;
    // Past 4294967295 along the joined side, no picture can hold the chapter, and the failure
    // names no page.
    if (along > std::numeric_limits<std::uint32_t>::max())
        return PageFailure{std::nullopt, "the pages joined are " + std::to_string(along) +
                                             (leftToRight ? " columns wide" : " rows high") +
                                             ", more than a picture holds"};
    m_width = std::uint32_t(chapter.width);
    m_height = std::uint32_t(chapter.height);
    return std::nullopt;
}

bool JoinedPages::streams(std::size_t i) const {
    // Judged on the page's joined size, not its source size, because the joined size is what gets
    // decoded.
    return !m_budget.holdsWhole(m_sizes[i].width, m_sizes[i].height, m_facts[i].withAlpha);
}

bool JoinedPages::load(std::size_t i, kit::Picture& picture, kit::RowStream& rows, bool& streamed) const {
    const PictureSize size = m_sizes[i];
    // The shrink callback ignores the source dimensions and always asks for the size
    // JoinedPageSizes gave this page.
    kit::ShrinkRequest request{[size](std::uint32_t, std::uint32_t) {
                                   return kit::ShrinkSize{size.width, size.height};
                               },
                               false, &rows, false};
    const bool loaded = kit::load(picture, m_paths[i], request);
    streamed = request.streamed;
    return loaded;
}

std::optional<PageFailure> JoinedPages::page(std::size_t i, kit::RowStream& into, std::uint32_t top, bool& wantsMore) {
    const PictureSize size = m_sizes[i];
    std::shared_ptr<kit::Picture> picture(new kit::Picture, [](kit::Picture* p) {
        p->destroy();
        delete p;
    });
    bool streamed = false;
    bool paddingAlpha = false;
    // Only a page that will stream and whose fourth byte may be padding gets this extra decode;
    // the same picture object is then loaded again for its rows.
    if (streams(i) && m_facts[i].alphaMayBePadding) {
        AlphaScan scan;
        if (!load(i, *picture, scan, streamed)) return PageFailure{i, Failure::of(picture->error()).reason};
        paddingAlpha = scan.verdict.drops(true);
    }
    PageRows rows(into, top, size, m_withAlpha, streams(i), paddingAlpha);
    if (!load(i, *picture, rows, streamed)) return PageFailure{i, Failure::of(picture->error()).reason};
    const std::string changed = "the picture changed while it was read";
    // Streamed rows already went to `into` during the load, so only the size flag and wantsMore
    // remain to pass on.
    if (streamed) {
        wantsMore = rows.wantsMore;
        if (rows.changed) return PageFailure{i, changed};
        return std::nullopt;
    }
    // Held whole: its rows are handed on from the picture.
    if (picture->width() != size.width || picture->height() != size.height) return PageFailure{i, changed};
    // A held page is handed on one-row boxes at a time through PageRows, so it gets the same
    // offset and alpha handling, and it stops once `into` wants no more rows.
    for (std::uint32_t y = 0; y < size.height && wantsMore; ++y)
        wantsMore = rows.row(y, picture->view(kit::Box{0, y, size.width, y + 1}));
    return std::nullopt;
}

std::optional<PageFailure> JoinedPages::stream(kit::RowStream& into, const std::function<void(std::size_t)>& onPage) {
    kit::RowStream::Layout layout;
    layout.width = m_width;
    layout.height = m_height;
    layout.withAlpha = m_withAlpha;
    // A stream that declines the layout ends the pass with no failure and with no page read.
    if (into.begin(layout) != kit::RowStream::Answer::Stream) return std::nullopt;
    std::uint32_t top = 0;
    bool wantsMore = true;
    for (std::size_t i = 0; i < m_sizes.size() && wantsMore; ++i) {
        onPage(i);
        if (auto failure = page(i, into, top, wantsMore)) return failure;
        // Each page starts at the sum of the heights before it: pages 1200 and 900 rows high put
        // the third page at row 2100.
        top += m_sizes[i].height;
    }
    return std::nullopt;
}

std::optional<PageFailure> JoinedPages::assemble(kit::Picture& out, const std::function<void(std::size_t)>& onPage,
                                                 const std::atomic<bool>& stop) {
    // The 24-bit colour plane and the 8-bit alpha plane are checked against the cap separately;
    // the message sizes the pair together at 32 bits.
    if (!kit::Picture::fitsMemoryCap(m_width, m_height, 24) ||
        (m_withAlpha && !kit::Picture::fitsMemoryCap(m_width, m_height, 8)))
        return PageFailure{std::nullopt, "joined left to right, a chapter is held whole: " +
                                             kit::overMemoryCapText(m_width, m_height, m_withAlpha ? 32 : 24)};
    if (!out.create(m_width, m_height, 24, m_withAlpha))
        return PageFailure{std::nullopt, Failure::of(out.error()).reason};
    std::uint32_t left = 0;
    for (std::size_t i = 0; i < m_sizes.size() && !stop; ++i) {
        onPage(i);
        PlacedRows placed(out, left);
        bool wantsMore = true;
        // Top is 0 because every page in a left-to-right chapter spans the full height; PlacedRows
        // places rows by column instead.
        if (auto failure = page(i, placed, 0, wantsMore)) return failure;
        // Every page shares the chapter's height, so a page that gives fewer rows than m_height
        // has left part of its column unfilled.
        if (placed.rowsIn != m_height) return PageFailure{i, "Not enough image data"};
        left += m_sizes[i].width;
    }
    // Opaque everywhere, the plane says nothing, as a picture's would not.
    if (out.hasAlpha()) {
        bool opaque = true;
        for (std::uint32_t y = 0; y < out.height() && opaque; ++y) {
            const std::uint8_t* a = out.alphaRow(y);
            opaque = std::all_of(a, a + out.width(), [](std::uint8_t v) { return v == 255; });
        }
        if (opaque) out.removeAlpha();
    }
    return std::nullopt;
}

}  // namespace qelvar
