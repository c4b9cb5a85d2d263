// A chapter: a batch's pictures read as one picture, top to bottom (left to
// right when the run cuts columns). Every page is brought to the width of the
// narrowest (the height of the lowest, left to right), or to the width the
// shrink gives it when that is smaller, by the box shrink and never enlarged;
// a page already that wide keeps its pixels as they are.
//
// Joined top to bottom, the pages' rows are handed on one page after the
// other as the rows of one picture, so a chapter is never held whole: only
// the pages that a run would hold alone, or that cannot give their rows in
// order, are held, one at a time. A page over the hold line whose fourth
// byte may be padding is read once beforehand, to learn whether its alpha
// says anything, and then streams.
// Joined left to right, every row of the chapter crosses every page, so the
// chapter is put together whole, within the memory cap.
//
// The chapter takes its first page's settings (quality, resolution, colour
// profile); it has an alpha plane when any page has one, the other pages
// opaque in it.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/plan/ShrinkRule.h"
#include "engine/run/RunBudget.h"
#include "engine/source/PictureSizes.h"
#include "engine/kit/rows/RowSink.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qelvar {

// The size each page of the given sizes (upright, as listed) takes in the chapter.
std::vector<PictureSize> JoinedPageSizes(const CutJob& job, const std::vector<PictureSize>& sizes);

// The size of the chapter pages of these sizes (as JoinedPageSizes gives
// them) make. The side they are joined along is their sum, which may pass
// what a picture holds.
struct ChapterSize {
    std::uint64_t width = 0, height = 0;
};
ChapterSize JoinedChapterSize(const CutJob& job, const std::vector<PictureSize>& joined);

// Why a chapter cannot be cut: `page` is the page at fault, or none for the chapter itself.
struct PageFailure {
    std::optional<std::size_t> page;
    std::string reason;
};

class JoinedPages {
public:
    // budget: where a page stops being held whole, as for a picture alone.
    JoinedPages(const CutJob& job, std::vector<std::string> paths, const RunBudget& budget = RunBudget{});

    // Learns every page's size from its header where the format allows (a
    // picture that cannot give its rows in order is decoded for it).
    std::optional<PageFailure> measure();
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    // The first page's format: the chapter's own, for pieces in the source's format.
    kit::Format firstFormat() const { return m_firstFormat; }

    // One pass over the chapter, top to bottom: begins `into` with the
    // chapter's layout and hands it every page's rows in turn. `onPage` is
    // called as each page comes up. A stream that wants no more rows ends the
    // pass early, with no failure of the pages'.
    std::optional<PageFailure> stream(kit::RowStream& into, const std::function<void(std::size_t)>& onPage);
    // The chapter left to right, made whole in `out`; `stop` ends it between pages.
    std::optional<PageFailure> assemble(kit::Picture& out, const std::function<void(std::size_t)>& onPage,
                                        const std::atomic<bool>& stop);

private:
    // Whether page i is read as its rows come rather than held whole.
    bool streams(std::size_t i) const;
    // Page i decoded at its size in the chapter, its rows offered to `rows`.
    bool load(std::size_t i, kit::Picture& picture, kit::RowStream& rows, bool& streamed) const;
    // Page `page`'s rows to `into`, row y of it as row top + y.
    std::optional<PageFailure> page(std::size_t page, kit::RowStream& into, std::uint32_t top, bool& wantsMore);

    const CutJob& m_job;
    const RunBudget m_budget;
    std::vector<std::string> m_paths;
    std::vector<PictureFacts> m_facts;  // as probed
    std::vector<PictureSize> m_sizes;   // as joined
    std::uint32_t m_width = 0, m_height = 0;
    bool m_withAlpha = false;
    kit::Format m_firstFormat = kit::Format::Unknown;
};

}  // namespace qelvar
