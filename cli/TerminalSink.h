// Where qelvar-cut's runs report: info lines on stdout as the window lists
// them, each failure's reason on stderr, a progress bar on a terminal.
#pragma once

#include "cli/TerminalText.h"
#include "engine/run/RunSink.h"
#include "engine/kit/StderrCapture.h"

#include <mutex>

#include <string>

namespace qelvar::cli {

// Each failure's reason goes to stderr, one line naming the picture, so that
// scripts reading stdout see the same lines whatever went wrong.
class TerminalSink : public RunSink {
public:
    explicit TerminalSink(bool showProgress) : m_showProgress(showProgress) {}

    void setProgressRange(int rows) override { m_total = rows; }
    void stepProgress() override {
        ++m_done;
        if (!m_showProgress) return;
        const std::lock_guard<std::mutex> held(kit::stderrLock());
        const int width = 30;
        const int filled = m_total ? m_done * width / m_total : width;
        std::fprintf(stderr, "\r[%s%s] %d/%d", std::string(std::size_t(filled), '#').c_str(),
                     std::string(std::size_t(width - filled), '.').c_str(), m_done, m_total);
        std::fflush(stderr);
    }
    void infoLine(const std::string& line) override { print(line); }
    void failureLine(const std::string& line, const std::string& picturePath, const std::string& reason) override {
        print(line);
        say(picturePath, reason);
    }
    void noticeLine(const std::string& picturePath, const std::string& note) override {
        if (m_showProgress) {
            const std::lock_guard<std::mutex> held(kit::stderrLock());
            std::fputs("\r\033[K", stderr);
        }
        say(picturePath, note);
    }
    void confirmKeepName(const std::string& fileName) override { print(fileName); }
    // Skipped names go to stderr with the failures: stdout keeps the lines
    // the window lists.
    void pieceSkipped(const std::string& outputPath) override {
        const std::lock_guard<std::mutex> held(kit::stderrLock());
        if (m_showProgress) std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "qelvar-cut: %s: exists, skipped\n", terminalText(outputPath).c_str());
        std::fflush(stderr);
    }
    void runFinished(const RunReport&) override {
        const std::lock_guard<std::mutex> held(kit::stderrLock());
        if (m_showProgress) std::fputs("\n", stderr);
    }

private:
    void say(const std::string& picturePath, const std::string& text) {
        // One line whatever the name or the text holds.
        const std::string said = terminalText("qelvar-cut: " + picturePath + ": " + text);
        const std::lock_guard<std::mutex> held(kit::stderrLock());
        std::fprintf(stderr, "%s\n", said.c_str());
        std::fflush(stderr);
    }
    void print(const std::string& line) {
        if (m_showProgress) {
            const std::lock_guard<std::mutex> held(kit::stderrLock());
            std::fputs("\r\033[K", stderr);
        }
        std::fputs(terminalText(line).c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    bool m_showProgress;
    int m_total = 0, m_done = 0;
};

}  // namespace qelvar::cli
