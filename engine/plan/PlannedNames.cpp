/*
 * Works out the run's file names before any picture is read. A RunPlan over the planned pictures
 * supplies the order, batches, numbers and folders the worker will use. PieceRects, called on each
 * picture's shrunk or joined size, supplies its piece count. PlannedOutputPaths walks that order
 * and lists every name. ExistingOutputPaths keeps only those names already on disk, each one once.
 */
#include "engine/plan/PlannedNames.h"

#include "engine/plan/HandLines.h"

#include "engine/source/JoinedPages.h"
#include "engine/write/PieceArchive.h"
#include "engine/plan/PieceLayout.h"
#include "engine/plan/PieceNames.h"
#include "engine/plan/RunPlan.h"
#include "engine/run/RunSink.h"
#include "engine/plan/ShrinkRule.h"
#include "engine/kit/Files.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

namespace qelvar {

namespace {

// The pictures as the list the run will read.
class PlannedRows : public LivePictureList {
public:
    // Holds a reference to the vector, so these rows must not outlive the caller's pictures; here
    // they live only inside PlannedOutputPaths.
    explicit PlannedRows(const std::vector<PlannedPicture>& pictures) : m_pictures(pictures) {}
    int rowCount() override { return int(m_pictures.size()); }
    std::string rowPath(int row) override { return m_pictures[std::size_t(row)].path; }
    std::string rowFolder(int row) override { return m_pictures[std::size_t(row)].folder; }

private:
    const std::vector<PlannedPicture>& m_pictures;
};

// The size of the chapter the pages of `rows` make, as the worker joins them;
// none for a chapter too long to be cut.
std::optional<PictureSize> ChapterOf(const CutJob& job, const std::vector<PlannedPicture>& pictures,
                                     const std::vector<int>& rows) {
    // Sizes are taken in the batch's row order, which is list order.
    std::vector<PictureSize> sizes;
    for (const int row : rows) sizes.push_back({pictures[std::size_t(row)].width, pictures[std::size_t(row)].height});
    const ChapterSize chapter = JoinedChapterSize(job, JoinedPageSizes(job, sizes));
    // Chapter sides can exceed 32 bits; a side that does not fit a uint32 gives no size, and its
    // names are then not listed.
    constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
    if (chapter.width > most || chapter.height > most) return std::nullopt;
    return PictureSize{std::uint32_t(chapter.width), std::uint32_t(chapter.height)};
}

}  // namespace

std::vector<std::string> PlannedOutputPaths(const CutJob& job, const std::vector<PlannedPicture>& pictures,
                                            const PlannedCuts& cuts) {
    std::vector<std::string> paths;
    // A job that gives no pieces writes nothing, so there are no names.
    if (job.pieceCount() <= 0) return paths;
    PlannedRows rows(pictures);
    const RunPlan plan(job, rows);
    // Starts below any batch index, so the first row always starts a batch.
    int lastBatch = -1;
    for (const int row : plan.order()) {
        const int batch = plan.batchIndexOf(row);
        const bool batchStarts = batch != lastBatch;
        lastBatch = batch;
        const Batch& rowsBatch = plan.batchOf(row);
        // With an archive the pieces go inside it, so only one path per batch is listed, named
        // from its folder or its first row's path.
        if (job.archive != ArchiveKind::None) {
            if (batchStarts)
                paths.push_back(ArchivePath(job, rowsBatch.folder, pictures[std::size_t(rowsBatch.rows.front())].path));
            continue;
        }
        // A chapter is one picture, named as its first page.
        if (job.join && !batchStarts) continue;
        const PlannedPicture& picture = pictures[std::size_t(row)];
        const std::optional<PictureSize> size =
            job.join ? ChapterOf(job, pictures, rowsBatch.rows) : ShrunkSize(job, picture.width, picture.height);
        // Only ChapterOf can give no size; that chapter's names are skipped.
        if (!size) continue;
        // A row past the end of `cuts` gets no hand lines, so the job's own division applies.
        const std::vector<std::int64_t> own =
            std::size_t(row) < cuts.size() ? cuts[std::size_t(row)] : std::vector<std::int64_t>();
        // A chapter uses the job as it is; a single picture's hand lines go through PictureCutJob
        // with its unshrunk size.
        const CutJob pictureJob = job.join ? job : PictureCutJob(job, own, {picture.width, picture.height});
        // Pixels are not given here, so smart cuts stay where plain cuts put them.
        const auto pieces = std::int64_t(PieceRects(pictureJob, size->width, size->height).size());
        // The widths as the worker takes them: the batch's, the piece field
        // widened picture by picture for pieces of a set size.
        NameWidths widths = rowsBatch.widths;
        // For example, 150 pieces need the digits of 149, so the default 2 widens to 3. Only the
        // piece field of NameWidthsFor is read.
        widths.piece = std::max(widths.piece, NameWidthsFor(1, pieces).piece);
        for (std::int64_t piece = 0; piece < pieces; ++piece)
            paths.push_back(OutputPath(plan.folderOf(row),
                                       PieceFileName(job, widths, plan.pictureNumber(row), piece, picture.path)));
    }
    return paths;
}

std::vector<std::string> ExistingOutputPaths(const CutJob& job, const std::vector<PlannedPicture>& pictures,
                                             const PlannedCuts& cuts) {
    std::vector<std::string> existing;
    std::set<std::string> seen;  // keep-name runs can name two pieces alike
    for (const std::string& path : PlannedOutputPaths(job, pictures, cuts))
        if (seen.insert(path).second && kit::fileIdentity(path)) existing.push_back(path);
    return existing;
}

}  // namespace qelvar
