#!/usr/bin/env bash
# Configures (once) and builds the fuzz targets; prints the build folder.
# Shared by replay.sh and campaign.sh.
#
#   BUILD=$(tests/fuzz/build.sh)      (FUZZ_BUILD_DIR overrides build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
mkdir -p "$BUILD"
# Several scripts may share the build folder: one configures and builds at a time.
exec 9>"$BUILD/.fuzz-build.lock"
flock 9
if [[ ! -f $BUILD/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQELVAR_BUILD_FUZZERS=ON -DQELVAR_BUILD_UI=OFF >&2
fi
cmake --build "$BUILD" --target qelvar_fuzzers >&2
echo "$BUILD"
