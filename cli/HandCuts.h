// The hand-placed cut lines a command line gives: --cuts-at for every
// picture, --cuts-file for the pictures it lists.
#pragma once

#include "cli/PathList.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qelvar::cli {

// Each listed picture's own lines from the cuts file, matched by the file
// they name however its path is spelt; pictures the file does not list (or
// the file lists but this run does not cut, as a share of --shard) get none.
// The refusal, naming every bad line of the file, or nullopt.
std::optional<std::string> ReadRowCuts(const std::string& cutsFile, const std::vector<std::string>& paths,
                                       std::vector<std::vector<std::int64_t>>& cuts);

}  // namespace qelvar::cli
