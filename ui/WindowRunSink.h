// The worker's row source and report sink on the window's side: the rows
// come from the picture list, the reports go to the window.
//
// Threads: the worker calls the source and sink on its own thread; every call
// is handed to the window's thread and waits for it there
// (Qt::BlockingQueuedConnection), so widgets are only touched on their own
// thread and the worker sees the list as it is at that moment.
//
// Closing: once the window closes the sink, no call reaches the window any
// more; the source answers "no rows" and reports are dropped, so the worker
// ends after the piece in hand.
#pragma once

#include "engine/run/RunSink.h"
#include "ui/RunView.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace qelvar::ui {

class WindowRunSink final : public LivePictureList, public RunSink {
public:
    // `guiContext` lives on the window's thread and outlives the sink; so do
    // `rows` and `view`, which are only called there.
    WindowRunSink(QObject& guiContext, LivePictureList& rows, RunView& view)
        : m_context(guiContext), m_rows(rows), m_view(view) {}

    void close() { m_closed = true; }
    bool isClosed() const { return m_closed; }

    int rowCount() override;
    std::string rowPath(int row) override;
    std::string rowFolder(int row) override;
    std::vector<std::int64_t> rowCuts(int row) override;
    void setProgressRange(int rows) override;
    void stepProgress() override;
    void infoLine(const std::string& line) override;
    void failureLine(const std::string& line, const std::string& picturePath, const std::string& reason) override;
    void confirmKeepName(const std::string& fileName) override;
    void pieceSkipped(const std::string& outputPath) override;
    void runFinished(const RunReport& report) override;

private:
    void onWindowThread(const std::function<void()>& call);

    QObject& m_context;
    LivePictureList& m_rows;
    RunView& m_view;
    std::atomic<bool> m_closed{false};
};

}  // namespace qelvar::ui
