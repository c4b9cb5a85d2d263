// Where a batch's pieces go: the batch's folder under the destination, made
// when its first picture comes up, or, for a batch gathered into an archive,
// a hidden folder whose pieces become the archive once the batch is done.
// Whole or not at all: a batch stopped or with a failure leaves no archive.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/plan/RunPlan.h"
#include "engine/run/RunSink.h"
#include "engine/run/RunTally.h"
#include "engine/write/PieceArchive.h"

#include <atomic>
#include <string>

namespace qelvar {

class BatchOutput {
public:
    BatchOutput(const CutJob& job, const RunPlan& plan, LivePictureList& rows, RunTally& tally,
                const std::atomic<bool>& stop)
        : m_job(job), m_plan(plan), m_rows(rows), m_tally(tally), m_stop(stop) {}
    ~BatchOutput() { m_archive.discard(); }

    // The batch `batch` is next; the batch before it is done.
    void enter(int batch);
    // The last batch is done.
    void leave();
    // Where the batch's pieces go; where it cannot be made, each piece says why.
    const std::string& folder() const { return m_folder; }
    // An archive already there, when taken names are to be left alone,
    // leaves the whole batch alone: none of its pictures is cut.
    bool leftAlone() const { return m_leftAlone; }

private:
    const CutJob& m_job;
    const RunPlan& m_plan;
    LivePictureList& m_rows;
    RunTally& m_tally;
    const std::atomic<bool>& m_stop;

    int m_batch = -1;
    std::string m_folder;
    bool m_madeFolder = false;  // a chapter's folder, made by this batch
    int m_failuresBefore = 0;   // failures of the run before the batch
    PieceArchive m_archive;
    std::string m_archivePath;
    bool m_leftAlone = false;
};

}  // namespace qelvar
