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
// pictures in memory at once stay within kLoadAheadBytes, taking each
// picture not yet decoded to be as large as the last one (before the first,
// as large as the kit allows). Photos of a few dozen megabytes keep every
// thread decoding; from 128 MiB up, only the next picture is decoded while
// one is cut.
constexpr std::size_t kLoadAheadBytes = std::size_t(2) * kit::kMaxPixelBytes;

int loadAheadCount(unsigned threads, std::size_t lastPictureBytes) {
    if (threads < 2) return 0;
    const std::size_t inMemory = kLoadAheadBytes / std::max<std::size_t>(lastPictureBytes, 1);
    return int(std::min<std::size_t>(threads - 1, inMemory > 0 ? inMemory - 1 : 0));
}

// Leaves the pictures that stream to the run: it cuts them as it decodes them.
class LeaveLargePictures final : public kit::RowStream {
public:
    explicit LeaveLargePictures(std::uint64_t holdWholeBytes) : m_holdWholeBytes(holdWholeBytes) {}
    Answer begin(const Layout& layout) override {
        const std::uint64_t bytes = std::uint64_t(layout.width) * layout.height * (layout.withAlpha ? 4 : 3);
        return bytes > m_holdWholeBytes ? Answer::Stop : Answer::Hold;
    }
    bool row(std::uint32_t, const kit::PictureView&) override { return false; }

private:
    std::uint64_t m_holdWholeBytes;
};

LoadedPicture load(const std::string& path, const CutJob& job, std::uint64_t holdWholeBytes) {
    LeaveLargePictures leave(holdWholeBytes);
    return loadPicture(path, job, &leave);
}

}  // namespace

LoadAhead::LoadAhead(const CutJob& job, RowSource& rows, TaskPool* pool, unsigned threads,
                     const std::atomic<bool>& stop, std::uint64_t holdWholeBytes)
    : m_job(job), m_rows(rows), m_pool(pool), m_threads(threads), m_stop(stop), m_holdWholeBytes(holdWholeBytes) {}

void LoadAhead::fill(int current, int end) {
    if (!m_pool) return;
    const int count = loadAheadCount(m_threads, m_lastPictureBytes);
    m_next = std::max(m_next, current);
    while (m_next <= current + count && m_next < std::min(end, m_rows.rowCount()) && !m_stop) {
        std::string path = m_rows.rowPath(m_next++);
        auto task = [path, job = m_job, &stop = m_stop, hold = m_holdWholeBytes] {
            if (!stop) return load(path, job, hold);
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
        loaded = load(path, m_job, m_holdWholeBytes);
    }
    if (!loaded.loaded() && loaded.error.outOfMemory) {
        // It may have run short beside the decodes of later rows or the
        // buffers the kit keeps: once more, alone, with all there is.
        drop();
        m_next = row + 1;
        kit::releaseKeptPixelBytes();
        loaded = load(path, m_job, m_holdWholeBytes);
    }
    if (loaded.loaded()) m_lastPictureBytes = loaded.bytes;
    return loaded;
}

}  // namespace qelvar
