// How a run's rows fall into batches and shares.
//
// A batch is the pictures of one folder of a tree (a plain list is one
// batch): its pieces go to the same folder under the destination, and its
// pictures are numbered from the first number again, in list order, with
// name fields as wide as the batch needs. A run cuts batch after batch, so
// rows of one folder added at different times still make one batch and can
// never take each other's names.
//
// A share is the part of the list that one of several runs cuts, each on a
// machine of its own: every piece is named as one run over the whole list
// would name it, so the shares' files together are that run's.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/plan/PieceNames.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qelvar {

class LivePictureList;

struct Batch {
    std::string folder;     // under the destination; empty for the destination itself
    std::vector<int> rows;  // in list order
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
    RunPlan(const CutJob& job, LivePictureList& rows);

    int rowsAtStart() const { return m_rowsAtStart; }
    const std::vector<Batch>& batches() const { return m_batches; }
    // The rows this run cuts, in the order it cuts them: batch by batch,
    // only this run's share. The share is made of whole pictures, or of
    // whole batches when a batch is cut as one picture (a joined chapter).
    const std::vector<int>& order() const { return m_order; }
    // The i-th row to cut, or -1 past the last. A run of the whole list
    // goes on with the rows added while it runs (the window's list can grow).
    int rowToCut(std::size_t i) const;

    // Rows added during a run join the batch of the list's last row.
    int batchIndexOf(int row) const;
    const Batch& batchOf(int row) const { return m_batches[std::size_t(batchIndexOf(row))]; }
    std::int64_t pictureNumber(int row) const;
    // Where the pieces of a row's batch go.
    std::string folderOf(int row) const;

private:
    const CutJob& m_job;
    int m_rowsAtStart = 0;
    std::vector<Batch> m_batches;
    std::vector<int> m_batchOfRow, m_placeInBatch;  // per row at the start
    std::vector<int> m_order;
};

}  // namespace qelvar
