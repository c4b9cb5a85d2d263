// The cutting worker: walks the picture list, loads every picture once,
// shrinks it if asked, cuts it into cutCount + 1 strips and writes each strip.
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

#include "engine/PieceLayout.h"
#include "engine/ShrinkRule.h"

#include <atomic>
#include <string>

namespace qelvar {

// The picture list, read live: the count is asked again after every picture
// and a row's path at each use, as rows can be removed during a run.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual int rowCount() = 0;
    virtual std::string rowPath(int row) = 0;   // UTF-8; empty when the row is gone
};

class RunSink {
public:
    virtual ~RunSink() = default;
    virtual void setProgressRange(int rows) = 0;  // range 0..rows, step 1
    virtual void stepProgress() = 0;              // before each picture is loaded
    virtual void infoLine(const std::string& line) = 0;
    // A failure line, with the picture's path and what went wrong in words;
    // the line itself reads like any other info line.
    virtual void failureLine(const std::string& line, const std::string& picturePath, const std::string& reason) = 0;
    // Keep-name runs: called with the bare file name before each save; the
    // worker goes on when it returns (the window shows a box and waits).
    virtual void confirmKeepName(const std::string& fileName) = 0;
    virtual void runFinished() = 0;               // after "任务结束"
};

// Info lines, with the numbers a run fills in.
std::string LoadFailedLine(int row);              // "转换第ID:%d张图片失败"
std::string PieceSavedLine(int row, int piece);   // "转换第%d张图片第%d部份成功", piece counted from 1
std::string SaveFailedLine(int row);              // "保存第%d张图片失败"
inline constexpr const char* kRunFinishedLine = "任务结束";

// How many pieces may be in memory at once, being encoded: at most two per
// thread, and only while their strips (widened to 24 bits, as a palette
// picture's strips are one by one) and their encoded bytes stay within
// kPieceBytesInFlight; always at least one. So a run's memory does not grow
// with its thread count.
inline constexpr std::size_t kPieceBytesInFlight = std::size_t(kit::kMaxPixelBytes);
int PiecesInFlight(unsigned threads, std::size_t bytesPerPiece);

// What a run came to, for callers that answer with a status.
struct RunReport {
    int picturesFailed = 0;   // pictures that gave no pieces
    int piecesFailed = 0;     // pieces not saved
    bool anyFailure() const { return picturesFailed > 0 || piecesFailed > 0; }
};

// The threads a run uses: `requested`, or every core for 0, and never more
// than the machine has cores, as more only adds memory.
unsigned RunThreads(unsigned requested);

class CutWorker {
public:
    // threads: how many pieces may be encoded at once (see RunThreads).
    CutWorker(CutJob job, RowSource& rows, RunSink& sink, unsigned threads = 0);

    RunReport run();
    void stop() { m_stopRequested = true; }

private:
    CutJob m_job;
    RowSource& m_rows;
    RunSink& m_sink;
    unsigned m_threads;
    std::atomic<bool> m_stopRequested{false};
};

}  // namespace qelvar
