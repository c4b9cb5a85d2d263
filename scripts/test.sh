#!/usr/bin/env bash
# Checks the code's format (scripts/check-format.sh), builds everything and
# runs every test: kit, engine, command line and the window (offscreen); then
# the same tests built with AddressSanitizer and UBSan, the engine's tests
# with ThreadSanitizer, and every kept input through every decoder's fuzz
# target (scripts/ci-sanitize.sh). Nothing is random or timed: a commit passes
# or fails the same way every time. Installs what it needs first.
#
#   scripts/test.sh            everything, as CI runs it
#   scripts/test.sh --quick    the ordinary build and tests only
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build test
bash scripts/check-format.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQELVAR_BUILD_TESTS=ON >/dev/null
cmake --build build
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)")
[[ ${1:-} == --quick ]] && exit 0
bash scripts/ci-sanitize.sh
