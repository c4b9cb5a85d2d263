#include "ui/WindowRunSink.h"

#include "ui/EnginePath.h"
#include "ui/Translations.h"

#include <QMetaObject>

namespace qelvar::ui {

void WindowRunSink::onWindowThread(const std::function<void()>& call) {
    if (m_closed) return;
    // Checked again on the window's thread: the window may have closed the
    // sink between the check above and the call being served.
    QMetaObject::invokeMethod(
        &m_context,
        [this, &call] {
            if (!m_closed) call();
        },
        Qt::BlockingQueuedConnection);
}

int WindowRunSink::rowCount() {
    int rows = 0;
    onWindowThread([&] { rows = m_rows.rowCount(); });
    return rows;
}

std::string WindowRunSink::rowPath(int row) {
    std::string path;
    onWindowThread([&] { path = m_rows.rowPath(row); });
    return path;
}

std::string WindowRunSink::rowFolder(int row) {
    std::string folder;
    onWindowThread([&] { folder = m_rows.rowFolder(row); });
    return folder;
}

std::vector<std::int64_t> WindowRunSink::rowCuts(int row) {
    std::vector<std::int64_t> cuts;
    onWindowThread([&] { cuts = m_rows.rowCuts(row); });
    return cuts;
}

void WindowRunSink::setProgressRange(int rows) {
    onWindowThread([&] { m_view.setProgressRange(rows); });
}

void WindowRunSink::stepProgress() {
    onWindowThread([&] { m_view.stepProgress(); });
}

void WindowRunSink::infoLine(const std::string& line) {
    onWindowThread([&] { m_view.addInfoLine(EngineText(line)); });
}

void WindowRunSink::failureLine(const std::string& line, const std::string& picturePath, const std::string& reason) {
    onWindowThread([&] {
        m_view.addFailureLine(EngineText(line),
                              fromEnginePath(picturePath) + QLatin1Char('\n') + QString::fromStdString(reason));
    });
}

void WindowRunSink::confirmKeepName(const std::string& fileName) {
    onWindowThread([&] { m_view.confirmKeepName(fromEnginePath(fileName)); });
}

// The window counts them in the run's summary; a line each would bury the rest.
void WindowRunSink::pieceSkipped(const std::string&) {}

void WindowRunSink::runFinished(const RunReport& report) {
    onWindowThread([&] { m_view.runEnded(report); });
}

}  // namespace qelvar::ui
