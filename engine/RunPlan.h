// How a run's rows fall into batches and shares.
//
// A batch is the pictures of one folder (a plain list is one batch): its
// pieces go to the same folder under the destination, and its pictures are
// numbered from the first number again, with name fields as wide as the
// batch needs. A share is the part of the list that one of several runs
// cuts, each on a machine of its own: every piece is named as one run over
// the whole list would name it, so the shares' files together are that run's.
#pragma once

#include "engine/CutJob.h"
#include "engine/PieceNames.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qelvar {

class RowSource;

struct Batch {
    int firstRow = 0, endRow = 0;  // rows [firstRow, endRow) of the list at the start
    std::string folder;            // under the destination; empty for the destination itself
    NameWidths widths;
};

// Share `index` (from 1) of `count`: units [first, end) of `units`, the
// shares as even as whole units allow, the larger ones last.
struct UnitRange {
    std::int64_t first, end;
};
UnitRange ShareOf(std::int64_t units, std::int64_t index, std::int64_t count);

class RunPlan {
public:
    // Reads the list once, as it stands when the run starts.
    RunPlan(const CutJob& job, RowSource& rows);

    int rowsAtStart() const { return m_rowsAtStart; }
    const std::vector<Batch>& batches() const { return m_batches; }
    // Rows added during a run (the window's list can grow) join the last batch.
    int batchIndexOf(int row) const;
    const Batch& batchOf(int row) const { return m_batches[std::size_t(batchIndexOf(row))]; }
    // The share is made of whole pictures, or of whole batches when a batch
    // is cut as one picture (a joined chapter): rows [shareFirstRow,
    // shareEndRow). A run of the whole list has no end, as the window's list
    // can grow while it runs.
    int shareFirstRow() const { return m_firstRow; }
    int shareEndRow() const { return m_endRow; }
    int rowsInShare() const;
    std::int64_t pictureNumber(int row) const;
    // Where the pieces of a row's batch go.
    std::string folderOf(int row) const;

private:
    const CutJob& m_job;
    int m_rowsAtStart = 0;
    std::vector<Batch> m_batches;
    int m_firstRow = 0, m_endRow = 0;
};

}  // namespace qelvar
