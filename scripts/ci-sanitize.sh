#!/usr/bin/env bash
# The hostile-input checks CI runs after the ordinary test suite:
#  1. every test again, built with AddressSanitizer and UBSan (build-asan);
#  2. a short run of every decoder's fuzz target on its seed corpus (build-fuzz).
#
#   scripts/ci-sanitize.sh [FUZZ_SECONDS]    (default 25 s a target)
#
# Longer fuzzing: tests/fuzz/run.sh SECONDS [TARGET...].
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${1:-25}

# Leaks count as failures, the window's tests included (Qt offscreen reports
# none of its own). Set before the build: test discovery runs the binaries.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== sanitizer build and tests (build-asan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQELVAR_SANITIZE=ON >/dev/null
cmake --build build-asan
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)")

echo "== short fuzz run: ${fuzz_seconds} s a target"
bash tests/fuzz/run.sh "$fuzz_seconds"
