// One cutting run started from the window: the worker on a thread of its own,
// fed by a WindowRunSink.
//
// Stopping: the window's thread waits for the worker's thread while serving
// its queued events, since a call the worker posted just before the sink
// closed must not be left waiting.
#pragma once

#include "engine/run/CutWorker.h"
#include "ui/RunView.h"
#include "ui/WindowRunSink.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <thread>

namespace qelvar::ui {

class WindowRun {
public:
    WindowRun(QObject& guiContext, LivePictureList& rows, RunView& view, const CutJob& job);
    ~WindowRun();  // stopAndWait()
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    // Starts the thread; false when it cannot be created. `onExit` is queued
    // to the window's thread when the thread is about to end.
    bool start(std::function<void()> onExit);
    // A number for the thread, unique in this process.
    int threadNumber() const { return m_threadNumber; }
    bool hasExited() const { return m_exited; }

    // Closes the sink so nothing more reaches the window.
    void closeSink() { m_sink.close(); }
    // Closes the sink, asks the worker to stop after the piece in hand and
    // waits for its thread, serving the window's queued events meanwhile
    // (user input excluded). Call on the window's thread.
    void stopAndWait();
    // Asks the worker to stop after the piece in hand; the run then ends as
    // usual ("任务结束" and all).
    void requestStop() { m_worker.stop(); }

private:
    QObject& m_context;
    WindowRunSink m_sink;
    CutWorker m_worker;
    std::thread m_thread;
    std::atomic<bool> m_exited{false};
    int m_threadNumber = 0;
};

}  // namespace qelvar::ui
