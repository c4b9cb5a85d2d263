#!/usr/bin/env bash
# The hostile-input and threading checks CI runs after the ordinary test suite:
#  1. every test again, built with AddressSanitizer and UBSan (build-asan);
#  2. the engine's tests, the parallel runs among them, built with
#     ThreadSanitizer (build-tsan);
#  3. every seed, kept crasher and kept corpus file through every decoder's
#     fuzz target (build-fuzz, tests/fuzz/replay.sh).
# Nothing here is random: the same commit gives the same answer every time.
# Random fuzzing campaigns are for people to run: tests/fuzz/campaign.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

# Leaks count as failures, the window's tests included (Qt offscreen reports
# none of its own). Set before the build: test discovery runs the binaries.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== sanitizer build and tests (build-asan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQELVAR_SANITIZE=ON >/dev/null
cmake --build build-asan
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)")

echo "== thread sanitizer build and engine tests (build-tsan)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQELVAR_SANITIZE_THREAD=ON \
  -DQELVAR_BUILD_UI=OFF >/dev/null
cmake --build build-tsan --target qelvar_engine_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp build-tsan/tests/qelvar_engine_tests --gtest_brief=1

echo "== every kept input through every fuzz target (build-fuzz)"
bash tests/fuzz/replay.sh
