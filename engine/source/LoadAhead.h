// Pictures decoded ahead of the one being cut, on the run's pool, so that
// the threads have the next decode to do while one picture's pieces are
// encoded.
//
// The list can change meanwhile: an early decode is used only if its row
// still names the same file when the run gets there.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/run/RunBudget.h"
#include "engine/source/LoadPicture.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <string>

namespace qelvar {

class LivePictureList;
class TaskPool;

class LoadAhead {
public:
    // pool: null when the run has no threads; nothing is then decoded ahead.
    // Pictures the budget does not hold whole and that can be streamed are
    // not decoded here: they come back as streamed, with no picture, for the
    // run to cut as it decodes them.
    LoadAhead(const CutJob& job, LivePictureList& rows, TaskPool* pool, unsigned threads, const std::atomic<bool>& stop,
              const RunBudget& budget);
    ~LoadAhead() { drop(); }
    LoadAhead(const LoadAhead&) = delete;
    LoadAhead& operator=(const LoadAhead&) = delete;

    // Starts the decodes of row `current` and the rows after it that memory
    // allows: with `current`, at most one per thread, fewer for large
    // pictures (see LoadAhead.cpp), and none from row `end` on. Called once
    // the picture before is freed.
    void fill(int current, int end);
    // Row `row`'s picture, which names `path`: the early decode when there is
    // one, otherwise decoded here.
    LoadedPicture take(int row, const std::string& path);
    // Waits for the early decodes and forgets them.
    void drop();

private:
    struct EarlyLoad {
        std::string path;
        std::future<LoadedPicture> result;
    };

    const CutJob& m_job;
    LivePictureList& m_rows;
    TaskPool* const m_pool;
    const unsigned m_threads;
    const std::atomic<bool>& m_stop;
    const RunBudget m_budget;
    std::deque<EarlyLoad> m_ahead;  // for the rows from the current one on
    int m_next = 0;                 // the first row not yet started
    std::size_t m_lastPictureBytes = kit::kMaxPixelBytes;
};

}  // namespace qelvar
