#include "engine/source/LoadAhead.h"

#include "engine/run/RunSink.h"
#include "engine/run/TaskPool.h"
#include "engine/kit/PixelMemory.h"

#include <algorithm>
#include <utility>

namespace qelvar {

namespace {

// How many pictures may be decoded ahead of the next one to cut, once the
// last one is freed: together with it, one per thread, and only while the
// pictures in memory at once stay within the budget, taking each picture not
// yet decoded to be as large as the last one (before the first, as large as
// the kit allows). Photos of a few dozen megabytes keep every thread
// decoding; from 128 MiB up, only the next picture is decoded while one is cut.
int loadAheadCount(unsigned threads, std::size_t lastPictureBytes, std::size_t budget) {
    if (threads < 2) return 0;
    const std::size_t inMemory = budget / std::max<std::size_t>(lastPictureBytes, 1);
    return int(std::min<std::size_t>(threads - 1, inMemory > 0 ? inMemory - 1 : 0));
}

// Where the run holds pictures whole and where it streams them: the rows of
// a picture to stream are left for the run's cutter to take.
class HoldOrStream final : public kit::RowStream {
public:
    explicit HoldOrStream(const RunBudget& budget) : m_budget(budget) {}
    Answer begin(const Layout& layout) override {
        return m_budget.holdsWhole(layout.width, layout.height, layout.withAlpha) ? Answer::Hold : Answer::Stop;
    }
    bool row(std::uint32_t, const kit::PictureView&) override { return false; }

private:
    const RunBudget& m_budget;
};

LoadedPicture load(const std::string& path, const CutJob& job, const RunBudget& budget) {
    HoldOrStream rule(budget);
    return loadPicture(path, job, &rule);
}

}  // namespace

LoadAhead::LoadAhead(const CutJob& job, LivePictureList& rows, TaskPool* pool, unsigned threads,
                     const std::atomic<bool>& stop, const RunBudget& budget)
    : m_job(job), m_rows(rows), m_pool(pool), m_threads(threads), m_stop(stop), m_budget(budget) {}

void LoadAhead::fill(int current, int end) {
    if (!m_pool) return;
    const int count = loadAheadCount(m_threads, m_lastPictureBytes, m_budget.loadAheadBytes);
    m_next = std::max(m_next, current);
    while (m_next <= current + count && m_next < std::min(end, m_rows.rowCount()) && !m_stop) {
        std::string path = m_rows.rowPath(m_next++);
        auto task = [path, job = m_job, &stop = m_stop, budget = m_budget] {
            if (!stop) return load(path, job, budget);
            LoadedPicture skipped;
            skipped.error.reason = "The run was stopped";
            return skipped;
        };
        m_ahead.push_back({std::move(path), m_pool->submit(std::move(task))});
    }
}

void LoadAhead::drop() {
    for (EarlyLoad& early : m_ahead) early.result.wait();
    m_ahead.clear();
}

LoadedPicture LoadAhead::take(int row, const std::string& path) {
    LoadedPicture loaded;
    if (!m_ahead.empty() && m_ahead.front().path == path) {
        loaded = m_ahead.front().result.get();
        m_ahead.pop_front();
    } else {
        drop();
        m_next = row + 1;
        loaded = load(path, m_job, m_budget);
    }
    if (!loaded.loaded() && loaded.error.outOfMemory) {
        // It may have run short beside the decodes of later rows or the
        // buffers the kit keeps: once more, alone, with all there is.
        drop();
        m_next = row + 1;
        kit::releaseKeptPixelBytes();
        loaded = load(path, m_job, m_budget);
    }
    if (loaded.loaded()) m_lastPictureBytes = loaded.bytes;
    return loaded;
}

}  // namespace qelvar
