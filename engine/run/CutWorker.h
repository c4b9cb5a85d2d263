// The cutting worker: walks the picture list and sends every picture down
// the one road: its source (engine/source) gives its rows, held whole or
// streamed; the cutter (engine/cut) makes them into pieces; the piece writer
// (engine/write) names, writes and reports them.
//
// Threads:
//  - run() is called on the worker's own thread (the window starts one per
//    run; the command line calls it on its main thread). It returns when the
//    list is done or stop() was called; it never throws.
//  - The LivePictureList and RunSink are called only from the thread that called
//    run(), in the order of a one-thread run, whatever `threads` is: encoding
//    and decoding ahead may happen on helper threads, but every report is
//    made from run()'s thread.
//  - stop() may be called from any thread; the worker checks it between
//    pieces and rows, then reports the end as usual.
//  - The window's source and sink hand each call to the window's thread and
//    wait for it, so widgets are only touched there.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/run/RunBudget.h"
#include "engine/run/RunSink.h"

#include <atomic>
#include <cstdint>

namespace qelvar {

class CutWorker {
public:
    // threads: how many pieces may be encoded at once (see RunThreads).
    CutWorker(CutJob job, LivePictureList& rows, RunSink& sink, unsigned threads = 0);

    RunReport run();
    void stop() { m_stopRequested = true; }
    void setBudget(const RunBudget& budget) { m_budget = budget; }
    // Where the worker stops holding pictures whole; 0 streams every
    // picture that can stream.
    void setHoldWholeBytes(std::uint64_t bytes) { m_budget.holdWholeBytes = bytes; }

private:
    CutJob m_job;
    LivePictureList& m_rows;
    RunSink& m_sink;
    unsigned m_threads;
    RunBudget m_budget;
    std::atomic<bool> m_stopRequested{false};
};

}  // namespace qelvar
