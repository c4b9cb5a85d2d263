// The pictures named on the command line, as the rows of a run.
#pragma once

#include "engine/RunSink.h"

#include <string>
#include <utility>
#include <vector>

namespace qelvar::cli {

class PathList : public RowSource {
public:
    explicit PathList(std::vector<std::string> paths) : m_paths(std::move(paths)) {}
    int rowCount() override { return int(m_paths.size()); }
    std::string rowPath(int row) override { return m_paths.at(std::size_t(row)); }

private:
    std::vector<std::string> m_paths;
};

}  // namespace qelvar::cli
