// What qelvar-cut's command line asks for: a run's settings and pictures, or
// an answer to give at once (help, the version, a refusal).
#pragma once

#include "engine/job/StartChecks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qelvar::cli {

constexpr int kExitOk = 0, kExitFailures = 1, kExitRefused = 2;
// A run ended by a signal exits as a shell reports a process it killed.
constexpr int kExitBySignal = 128;

struct CommandLine {
    RunSettings settings;
    unsigned threads = 0;  // 0: every core; the worker uses no more than the machine has
    std::vector<std::string> pictures;
    std::int64_t shardIndex = 1, shardCount = 1;  // --shard K/N: the K-th of N shares
    bool recursive = false;                       // -r: a folder stands for the pictures under it
    std::vector<std::int64_t> cutsAt;             // --cuts-at: hand lines for every picture
    std::string cutsFile;                         // --cuts-file: hand lines picture by picture
    // Set when the program ends here: with kExitOk `answer` goes to stdout
    // (help, version), otherwise to stderr (a refusal).
    std::optional<int> exitStatus;
    std::string answer;
};

// Reads the options with getopt_long: options and pictures may come in any
// order, "--" ends the options. Only what the options say among themselves is
// checked here; the settings' own checks are the engine's (CheckStart).
CommandLine parseCommandLine(int argc, char** argv);

// The engine's refusal of the settings in qelvar-cut's own words: English,
// naming the option ("qelvar-cut: -n: not a number from 0 to 2000: 2147483648");
// the window shows the engine's own message.
std::string startRefusal(const StartDecision& decision, const RunSettings& settings);

}  // namespace qelvar::cli
