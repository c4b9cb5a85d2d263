// Fixtures for the engine tests: pictures on disk, a list that can change
// under a run, and a sink that records what a run reports.
#pragma once

#include "engine/run/CutWorker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace qelvar::test {

// A fresh empty folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qelvar-test-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    const std::filesystem::path& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_path)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path m_path;
};

// A binary PPM whose pixel (x, y) is (y mod 256, x mod 256, 200): every row
// and column of a piece says where it came from.
inline void writeCoordinatePpm(const std::string& path, int width, int height) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out << char(y & 255) << char(x & 255) << char(200);
}

class ListSource : public LivePictureList {
public:
    std::vector<std::string> rows;
    std::function<void(int row, ListSource&)> onRowPath;  // lets a test change the list mid-run
    int rowCount() override { return int(rows.size()); }
    std::string rowPath(int row) override {
        if (onRowPath) onRowPath(row, *this);
        return row < int(rows.size()) ? rows[std::size_t(row)] : std::string();
    }
};

class RecordingSink : public RunSink {
public:
    std::vector<std::string> events;
    std::vector<std::string> lines;
    std::vector<std::string> reasons;  // "path: reason" of each failure line
    std::vector<std::string> notes;    // "path: note" of each notice
    RunReport report;                  // what run() answered
    void setProgressRange(int rows) override { events.push_back("range " + std::to_string(rows)); }
    void stepProgress() override { events.push_back("step"); }
    void infoLine(const std::string& line) override {
        events.push_back("line " + line);
        lines.push_back(line);
    }
    void failureLine(const std::string& line, const std::string& path, const std::string& reason) override {
        infoLine(line);
        reasons.push_back(path + ": " + reason);
    }
    void noticeLine(const std::string& path, const std::string& note) override { notes.push_back(path + ": " + note); }
    void confirmKeepName(const std::string& name) override { events.push_back("confirm " + name); }
    void pieceSkipped(const std::string& path) override { events.push_back("skipped " + path); }
    void runFinished(const RunReport& finished) override {
        events.push_back("finished");
        reported = finished;
    }
    RunReport reported;  // what runFinished() was told
};

// A recording sink that lets a test act as a run goes: on each info line,
// and on each step of the progress (numbered from 1), to stop it there.
class HookedSink : public RecordingSink {
public:
    std::function<void(const std::string&)> onLine;
    std::function<void(int)> onStep;
    void infoLine(const std::string& line) override {
        RecordingSink::infoLine(line);
        if (onLine) onLine(line);
    }
    void stepProgress() override {
        RecordingSink::stepProgress();
        if (onStep) onStep(++m_steps);
    }

private:
    int m_steps = 0;
};

inline RecordingSink runJob(const CutJob& job, ListSource& source, unsigned threads = 1) {
    RecordingSink sink;
    sink.report = CutWorker(job, source, sink, threads).run();
    return sink;
}

}  // namespace qelvar::test
