// The cutting worker: walks the picture list, loads every picture once,
// shrinks it if asked, cuts it into the job's pieces (PieceRects) and writes
// each piece.
//
// Threads:
//  - run() is called on the worker's own thread (the window starts one per
//    run; the command line calls it on its main thread). It returns when the
//    list is done or stop() was called; it never throws.
//  - The RowSource and RunSink are called only from the thread that called
//    run(), in the order of a one-thread run, whatever `threads` is: encoding
//    may happen on helper threads, but every report is made from run()'s thread.
//  - stop() may be called from any thread; the worker checks it between
//    pieces, then reports the end as usual.
//  - The window's source and sink hand each call to the window's thread and
//    wait for it, so widgets are only touched there.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/run/RunSink.h"
#include "engine/kit/Picture.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace qelvar {

// How many pieces may be in memory at once, being encoded: at most two per
// thread, and only while their strips (widened to 24 bits, as a palette
// picture's strips are one by one) and their encoded bytes stay within
// kPieceBytesInFlight; always at least one. So a run's memory does not grow
// with its thread count.
inline constexpr std::size_t kPieceBytesInFlight = std::size_t(kit::kMaxPixelBytes);
int PiecesInFlight(unsigned threads, std::size_t bytesPerPiece, std::size_t budget = kPieceBytesInFlight);

// Pictures larger than this (pixels at 24 bits, alpha included) that their
// decoder can hand out in rows are never held whole: they are cut as their
// rows come (StreamCut), band by band, their pieces in flight kept within
// kStreamBytesInFlight. Smaller ones are held whole, which is as fast or
// faster (a PNG is inflated in one call), and their pieces are those the
// stream would give, byte for byte.
inline constexpr std::uint64_t kHoldWholeBytes = std::uint64_t(32) << 20;
inline constexpr std::size_t kStreamBytesInFlight = std::size_t(20) << 20;

// The threads a run uses: `requested`, or every core for 0, and never more
// than the machine has cores, as more only adds memory.
unsigned RunThreads(unsigned requested);

class CutWorker {
public:
    // threads: how many pieces may be encoded at once (see RunThreads).
    CutWorker(CutJob job, RowSource& rows, RunSink& sink, unsigned threads = 0);

    RunReport run();
    void stop() { m_stopRequested = true; }
    // Where the worker stops holding pictures whole (kHoldWholeBytes); 0
    // streams every picture that can stream.
    void setHoldWholeBytes(std::uint64_t bytes) { m_holdWholeBytes = bytes; }

private:
    CutJob m_job;
    RowSource& m_rows;
    RunSink& m_sink;
    unsigned m_threads;
    std::uint64_t m_holdWholeBytes = kHoldWholeBytes;
    std::atomic<bool> m_stopRequested{false};
};

}  // namespace qelvar
