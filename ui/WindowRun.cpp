/*
 * Runs one CutWorker on a std::thread and lets the window's thread stop it. stopAndWait closes the
 * sink and asks the worker to stop, then serves queued events until the thread sets m_exited, and
 * only after that joins it.
 */
#include "ui/WindowRun.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <system_error>

namespace qelvar::ui {

namespace {

std::atomic<int> s_lastThreadNumber{0};

}  // namespace

WindowRun::WindowRun(QObject& guiContext, LivePictureList& rows, RunView& view, const CutJob& job)
    : m_context(guiContext), m_sink(guiContext, rows, view), m_worker(job, m_sink, m_sink) {}

WindowRun::~WindowRun() { stopAndWait(); }

bool WindowRun::start(std::function<void()> onExit) {
    try {
        m_thread = std::thread([this, onExit = std::move(onExit)] {
            m_worker.run();
            m_exited = true;
            // Also wakes stopAndWait() when it waits for more events.
            QMetaObject::invokeMethod(&m_context, onExit, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        return false;
    }
    // The number is given only once the thread exists, so a failed start leaves it at 0.
    m_threadNumber = ++s_lastThreadNumber;
    return true;
}

void WindowRun::stopAndWait() {
    if (!m_thread.joinable()) return;
    m_sink.close();
    m_worker.stop();
    while (!m_exited)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    m_thread.join();
}

}  // namespace qelvar::ui
