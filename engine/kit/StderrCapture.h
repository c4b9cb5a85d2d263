// For libraries that print on stderr and offer no way to stop them (libjxl
// built to report its failures there): what they print while a call runs is
// kept from the terminal and handed back, so that it can join the failure's
// reason instead of standing beside qelvar's one line per failure.
#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace qelvar::kit {

// Held by every writer of this program to stderr while threads may decode,
// and by a capture for its whole call, so that no line of ours is taken and
// no two captures meet (stderr is one descriptor for the whole process).
std::mutex& stderrLock();

// Runs `call` with stderr led into a temporary file and answers what was
// written there (at most a few kilobytes). Where no temporary file can be
// made, `call` runs as it is and nothing is answered.
std::string captureStderr(const std::function<void()>& call);

}  // namespace qelvar::kit
