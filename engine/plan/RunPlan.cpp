/*
 * Reads the list once at the start and splits it into batches by folder. It then gives each batch
 * its name widths and picks this run's share of rows. The accessors answer stored tables for rows
 * present at the start, and extend the last batch for rows added later.
 */
#include "engine/plan/RunPlan.h"

#include "engine/kit/Archive.h"
#include "engine/plan/HandLines.h"
#include "engine/plan/PieceLayout.h"
#include "engine/run/RunSink.h"

#include <algorithm>
#include <map>

namespace qelvar {

// Integer division keeps shares within one unit of each other, with the larger ones last. For
// example, 10 units in 3 shares give [0,3), [3,6) and [6,10). An index outside 1..count gives an
// empty range.
UnitRange ShareOf(std::int64_t units, std::int64_t index, std::int64_t count) {
    if (count < 1 || index < 1 || index > count) return {0, 0};
    return {units * (index - 1) / count, units * index / count};
}

RunPlan::RunPlan(const CutJob& job, LivePictureList& rows) : m_job(job), m_rowsAtStart(std::max(rows.rowCount(), 0)) {
    std::map<std::string, int> batchOfFolder;
    for (int r = 0; r < m_rowsAtStart; ++r) {
        std::string folder = rows.rowFolder(r);
        // Emplace leaves an existing entry alone, so a folder seen again yields its first batch
        // index, even when its rows are not adjacent.
        const auto [at, added] = batchOfFolder.emplace(folder, int(m_batches.size()));
        if (added) m_batches.push_back({std::move(folder), {}, {}});
        Batch& batch = m_batches[std::size_t(at->second)];
        m_batchOfRow.push_back(at->second);
        m_placeInBatch.push_back(int(batch.rows.size()));
        batch.rows.push_back(r);
    }
    // An empty list still gets one batch, so batchOf has something to return for rows added later.
    if (m_batches.empty()) m_batches.push_back({});
    // Pieces of a set size or at hand lines: the field widens picture by picture (the worker).
    const std::int64_t pieces = job.pieceSize > 0 || HasHandLines(job) ? 1 : FixedPieceCount(job);
    // A joined batch is one picture, numbered as its first.
    for (Batch& batch : m_batches)
        batch.widths = NameWidthsFor(job.firstNumber + (job.join ? 1 : std::int64_t(batch.rows.size())), pieces);

    std::vector<int> all;
    std::vector<std::size_t> unitStarts;  // where each share unit begins in `all`
    for (const Batch& batch : m_batches) {
        // A joined batch and a chapter archive's pages are shared whole.
        const bool whole = job.join || (job.shardCount > 1 && !batch.rows.empty() &&
                                        kit::splitArchiveEntryPath(rows.rowPath(batch.rows.front())));
        for (std::size_t i = 0; i < batch.rows.size(); ++i) {
            // A unit starts at every row, or only at a batch's first row when the batch is shared
            // whole.
            if (i == 0 || !whole) unitStarts.push_back(all.size());
            all.push_back(batch.rows[i]);
        }
    }
    // The closing entry makes unitStarts one longer than the unit count, so unitStarts[share.end]
    // stays in range.
    unitStarts.push_back(all.size());
    // An index or count below 1 counts as 1, so an unsharded job takes every unit.
    const UnitRange share = ShareOf(std::int64_t(unitStarts.size() - 1), std::max<std::int64_t>(job.shardIndex, 1),
                                    std::max<std::int64_t>(job.shardCount, 1));
    m_order.assign(all.begin() + std::ptrdiff_t(unitStarts[std::size_t(share.first)]),
                   all.begin() + std::ptrdiff_t(unitStarts[std::size_t(share.end)]));
}

int RunPlan::rowToCut(std::size_t i) const {
    if (i < m_order.size()) return m_order[i];
    // A share stops at its planned rows; a whole-list run goes on with rows appended after the
    // start.
    if (m_job.shardCount > 1) return -1;
    return m_rowsAtStart + int(i - m_order.size());
}

int RunPlan::batchIndexOf(int row) const {
    if (row >= 0 && row < m_rowsAtStart) return m_batchOfRow[std::size_t(row)];
    // Rows past the start join the last starting row's batch, or batch 0 when the list was empty.
    return m_rowsAtStart > 0 ? m_batchOfRow.back() : 0;
}

std::int64_t RunPlan::pictureNumber(int row) const {
    if (row >= 0 && row < m_rowsAtStart) return m_job.firstNumber + m_placeInBatch[std::size_t(row)];
    // Numbered on past the last batch's rows, as the list goes on.
    return m_job.firstNumber + std::int64_t(batchOf(row).rows.size()) + (row - m_rowsAtStart);
}

std::string RunPlan::folderOf(int row) const {
    const std::string& folder = batchOf(row).folder;
    // The destination's own batch writes straight into it; any other batch goes under it.
    return folder.empty() ? m_job.destFolder : OutputPath(m_job.destFolder, folder);
}

}  // namespace qelvar
