#!/usr/bin/env bash
# Builds the program and starts it. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
# The tests need packages of their own (setup.sh test); the program does not.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQELVAR_BUILD_TESTS=OFF >/dev/null
cmake --build build
if [[ -x build/ui/qelvar ]]; then
  exec build/ui/qelvar "$@"
else
  exec build/cli/qelvar-cut "$@"
fi
