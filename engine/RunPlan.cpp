#include "engine/RunPlan.h"

#include "engine/PieceLayout.h"
#include "engine/RunSink.h"

#include <algorithm>
#include <limits>

namespace qelvar {

UnitRange ShareOf(std::int64_t units, std::int64_t index, std::int64_t count) {
    if (count < 1 || index < 1 || index > count) return {0, 0};
    return {units * (index - 1) / count, units * index / count};
}

RunPlan::RunPlan(const CutJob& job, RowSource& rows) : m_job(job), m_rowsAtStart(std::max(rows.rowCount(), 0)) {
    for (int r = 0; r < m_rowsAtStart; ++r) {
        std::string folder = rows.rowFolder(r);
        if (m_batches.empty() || m_batches.back().folder != folder) m_batches.push_back({r, r, std::move(folder), {}});
        m_batches.back().endRow = r + 1;
    }
    if (m_batches.empty()) m_batches.push_back({});
    // Pieces of a set size: the field widens picture by picture (the worker).
    const std::int64_t pieces = job.pieceSize > 0 ? 1 : FixedPieceCount(job);
    for (Batch& batch : m_batches)
        batch.widths = NameWidthsFor(job.firstNumber + batch.endRow - batch.firstRow, pieces);
    if (job.shardCount <= 1) {
        m_endRow = std::numeric_limits<int>::max();
    } else if (job.join) {
        const UnitRange share = ShareOf(std::int64_t(m_batches.size()), job.shardIndex, job.shardCount);
        m_firstRow = share.first < share.end ? m_batches[std::size_t(share.first)].firstRow : 0;
        m_endRow = share.first < share.end ? m_batches[std::size_t(share.end - 1)].endRow : 0;
    } else {
        const UnitRange share = ShareOf(m_rowsAtStart, job.shardIndex, job.shardCount);
        m_firstRow = int(share.first);
        m_endRow = int(share.end);
    }
}

int RunPlan::batchIndexOf(int row) const {
    const auto after = std::upper_bound(m_batches.begin(), m_batches.end(), row,
                                        [](int r, const Batch& batch) { return r < batch.firstRow; });
    return after == m_batches.begin() ? 0 : int(after - m_batches.begin()) - 1;
}

int RunPlan::rowsInShare() const { return std::min(m_endRow, m_rowsAtStart) - m_firstRow; }

std::int64_t RunPlan::pictureNumber(int row) const { return m_job.firstNumber + row - batchOf(row).firstRow; }

std::string RunPlan::folderOf(int row) const {
    const std::string& folder = batchOf(row).folder;
    return folder.empty() ? m_job.destFolder : OutputPath(m_job.destFolder, folder);
}

}  // namespace qelvar
