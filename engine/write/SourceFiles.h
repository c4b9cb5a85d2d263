// The files of the run's source pictures, by identity rather than by
// spelling, so that no spelling of a path lets a piece replace a picture of
// the run.
#pragma once

#include "engine/kit/Files.h"

#include <set>
#include <string>

namespace qelvar {

class SourceFiles {
public:
    void add(const std::string& path) {
        if (const auto identity = kit::fileIdentity(path)) m_files.insert(*identity);
    }
    bool contains(const std::string& path) const {
        const auto identity = kit::fileIdentity(path);
        return identity && m_files.count(*identity) != 0;
    }

private:
    std::set<kit::FileIdentity> m_files;
};

}  // namespace qelvar
