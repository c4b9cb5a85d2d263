#include "engine/run/TaskPool.h"

#include <new>
#include <system_error>

namespace qelvar {

TaskPool::TaskPool(unsigned threads) {
    // A process short of address space may get fewer threads than asked for:
    // the pool makes do with those, and only refuses to exist without any.
    try {
        for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        if (m_threads.empty()) throw;
    } catch (const std::bad_alloc&) {
        if (m_threads.empty()) throw;
    }
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
}

void TaskPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_closing || !m_queue.empty(); });
            if (m_queue.empty()) return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
    }
}

}  // namespace qelvar
