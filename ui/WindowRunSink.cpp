#include "ui/WindowRunSink.h"

#include "ui/PictureImage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <system_error>

namespace qelvar::ui {

void WindowRunSink::onWindowThread(const std::function<void()>& call) {
    if (m_closed) return;
    // Checked again on the window's thread: the window may have closed the
    // sink between the check above and the call being served.
    QMetaObject::invokeMethod(
        &m_context, [this, &call] { if (!m_closed) call(); }, Qt::BlockingQueuedConnection);
}

int WindowRunSink::rowCount() {
    int rows = 0;
    onWindowThread([&] { rows = m_view.pictureRowCount(); });
    return rows;
}

std::string WindowRunSink::rowPath(int row) {
    QString path;
    onWindowThread([&] { path = m_view.picturePath(row); });
    return toEnginePath(path);
}

void WindowRunSink::setProgressRange(int rows) {
    onWindowThread([&] { m_view.setProgressRange(rows); });
}

void WindowRunSink::stepProgress() {
    onWindowThread([&] { m_view.stepProgress(); });
}

void WindowRunSink::infoLine(const std::string& line) {
    onWindowThread([&] { m_view.addInfoLine(QString::fromStdString(line)); });
}

void WindowRunSink::failureLine(const std::string& line, const std::string& picturePath, const std::string& reason) {
    onWindowThread([&] {
        m_view.addFailureLine(QString::fromStdString(line),
                              fromEnginePath(picturePath) + QLatin1Char('\n') + QString::fromStdString(reason));
    });
}

void WindowRunSink::confirmKeepName(const std::string& fileName) {
    onWindowThread([&] { m_view.confirmKeepName(fromEnginePath(fileName)); });
}

void WindowRunSink::runFinished() {
    onWindowThread([&] { m_view.runEnded(); });
}

namespace {

std::atomic<int> s_lastThreadNumber{0};

}  // namespace

WindowRun::WindowRun(QObject& guiContext, RunView& view, const CutJob& job)
    : m_context(guiContext), m_sink(guiContext, view), m_worker(job, m_sink, m_sink) {}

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
