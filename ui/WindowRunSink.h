// The window's side of a cutting run: the worker's row source and report
// sink, and the thread the worker runs on.
//
// Threads: the worker calls the source and sink on its own thread; every call
// is handed to the window's thread and waits for it there
// (Qt::BlockingQueuedConnection), so widgets are only touched on their own
// thread and the worker sees the list as it is at that moment.
//
// Closing: once the window closes the sink, no call reaches the window any
// more; the source answers "no rows" and reports are dropped, so the worker
// ends after the piece in hand. The window's thread then waits for the
// worker's thread while serving its queued events (a call the worker posted
// just before the sink closed must not be left waiting).
#pragma once

#include "engine/CutWorker.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace qelvar::ui {

// What a run may do with the window; called on the window's thread only.
class RunView {
public:
    virtual ~RunView() = default;
    virtual int pictureRowCount() const = 0;
    virtual QString picturePath(int row) const = 0;   // empty when the row is gone
    virtual void setProgressRange(int rows) = 0;
    virtual void stepProgress() = 0;
    virtual void addInfoLine(const QString& line) = 0;
    // A failure line; `reason` names the picture and what went wrong.
    virtual void addFailureLine(const QString& line, const QString& reason) = 0;
    virtual void confirmKeepName(const QString& fileName) = 0;
    virtual void runEnded() = 0;
};

class WindowRunSink final : public RowSource, public RunSink {
public:
    // `guiContext` lives on the window's thread and outlives the sink.
    WindowRunSink(QObject& guiContext, RunView& view) : m_context(guiContext), m_view(view) {}

    void close() { m_closed = true; }
    bool isClosed() const { return m_closed; }

    int rowCount() override;
    std::string rowPath(int row) override;
    void setProgressRange(int rows) override;
    void stepProgress() override;
    void infoLine(const std::string& line) override;
    void failureLine(const std::string& line, const std::string& picturePath, const std::string& reason) override;
    void confirmKeepName(const std::string& fileName) override;
    void runFinished() override;

private:
    void onWindowThread(const std::function<void()>& call);

    QObject& m_context;
    RunView& m_view;
    std::atomic<bool> m_closed{false};
};

// One run: the worker on a thread of its own, fed by a WindowRunSink.
class WindowRun {
public:
    WindowRun(QObject& guiContext, RunView& view, const CutJob& job);
    ~WindowRun();   // stopAndWait()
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
