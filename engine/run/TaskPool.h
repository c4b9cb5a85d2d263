// A fixed set of threads running queued tasks; results come back through
// futures. The destructor finishes every queued task and joins the threads.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qelvar {

class TaskPool;

// A run's pool of up to `threads` threads; fewer when the system refuses more
// (a process short of address space). Null for one thread, or when the
// system gives none: the run then does everything on its own thread. Sets
// the process's memory habits for runs first (RunPool.cpp).
std::unique_ptr<TaskPool> makeRunPool(unsigned threads);

class TaskPool {
public:
    // Up to `threads` threads, as many as the system gives; throws
    // std::system_error when it gives none.
    explicit TaskPool(unsigned threads);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    template <typename F>
    auto submit(F task) -> std::future<decltype(task())> {
        using Result = decltype(task());
        auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
        auto future = packaged->get_future();
        {
            std::lock_guard lock(m_mutex);
            m_queue.emplace_back([packaged] { (*packaged)(); });
        }
        m_wake.notify_one();
        return future;
    }

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

}  // namespace qelvar
