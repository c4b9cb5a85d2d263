// The pictures named on the command line, as the rows of a run.
#pragma once

#include "engine/run/RunSink.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qelvar::cli {

class PathList : public LivePictureList {
public:
    // folders: each picture's folder under the destination (a tree given
    // with -r); none, or empty ones, for the destination itself.
    explicit PathList(std::vector<std::string> paths, std::vector<std::string> folders = {})
        : m_paths(std::move(paths)), m_folders(std::move(folders)) {}
    int rowCount() override { return int(m_paths.size()); }
    std::string rowPath(int row) override { return m_paths.at(std::size_t(row)); }
    std::string rowFolder(int row) override {
        return std::size_t(row) < m_folders.size() ? m_folders[std::size_t(row)] : std::string();
    }
    // Each row's own hand lines (--cuts-file), in the rows' order.
    void setRowCuts(std::vector<std::vector<std::int64_t>> cuts) { m_cuts = std::move(cuts); }
    std::vector<std::int64_t> rowCuts(int row) override {
        return std::size_t(row) < m_cuts.size() ? m_cuts[std::size_t(row)] : std::vector<std::int64_t>();
    }

private:
    std::vector<std::string> m_paths;
    std::vector<std::string> m_folders;
    std::vector<std::vector<std::int64_t>> m_cuts;
};

}  // namespace qelvar::cli
