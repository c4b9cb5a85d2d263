#include "engine/plan/PageFrames.h"

#include <algorithm>

namespace qelvar {

bool PagesWanted(const CutJob& job) { return job.trim || job.splitSpreads; }

CutJob PageSourceJob(const CutJob& job) {
    if (!PagesWanted(job) || !job.shrinkEnabled) return job;
    CutJob source = job;
    // A shrunk run was never lossless; loaded unshrunk, it must not become so.
    source.lossless = false;
    source.shrinkEnabled = false;
    return source;
}

namespace {

std::uint32_t gridDown(std::uint32_t at, std::uint32_t step) { return at / step * step; }

std::uint32_t gridUp(std::uint32_t at, std::uint32_t step, std::uint32_t edge) {
    const std::uint64_t up = (std::uint64_t(at) + step - 1) / step * step;
    return std::uint32_t(std::min<std::uint64_t>(up, edge));
}

}  // namespace

kit::Box TrimmedFrame(const kit::Box& content, std::int32_t margin, std::uint32_t width, std::uint32_t height,
                      CutGrid grid) {
    const std::int64_t m = std::max(margin, 0);
    kit::Box frame = kit::clampBox(std::int64_t(content.left) - m, std::int64_t(content.top) - m,
                                   std::int64_t(content.right) + m, std::int64_t(content.bottom) + m, width, height);
    frame.left = gridDown(frame.left, grid.x);
    frame.top = gridDown(frame.top, grid.y);
    frame.right = gridUp(frame.right, grid.x, width);
    frame.bottom = gridUp(frame.bottom, grid.y, height);
    return frame;
}

bool IsSpread(const CutJob& job, const kit::Box& frame) {
    // A spread has a column for each half at least.
    if (!job.splitSpreads || frame.empty() || frame.right - frame.left < 2) return false;
    return double(frame.right - frame.left) > job.spreadRatio * double(frame.bottom - frame.top);
}

std::vector<kit::Box> PagesOf(const CutJob& job, const kit::Box& frame, CutGrid grid) {
    if (!IsSpread(job, frame)) return {frame};
    // The middle on the nearest grid line (ties to the left), kept inside the
    // spread so that neither half is empty.
    const std::uint32_t exact = frame.left + (frame.right - frame.left) / 2;
    const std::uint32_t below = gridDown(exact, grid.x);
    std::uint32_t middle = exact - below <= below + grid.x - exact ? below : below + grid.x;
    if (middle <= frame.left || middle >= frame.right) middle = exact;
    kit::Box left = frame, right = frame;
    left.right = middle;
    right.left = middle;
    std::vector<kit::Box> pages;
    if (job.keepSpreads) pages.push_back(frame);
    if (job.reverseOrder) std::swap(left, right);
    pages.push_back(left);
    pages.push_back(right);
    return pages;
}

}  // namespace qelvar
