#!/usr/bin/env bash
# Builds the fuzz targets and runs them on their seed corpora.
#
#   tests/fuzz/run.sh SECONDS [TARGET...]     (targets: bmp jpeg ... load; default all)
#
# Each target runs SECONDS seconds, JOBS (default 2) at a time. An input that
# makes a decoder crash, leak, run past 60 s or ask for more than 2 GiB is a
# finding: it is kept under build-fuzz/findings/<target>/ and the script
# fails. New inputs the fuzzer finds accumulate in build-fuzz/fuzz-corpus/.
#
# Why 60 s: a small file may rightly describe a picture near the kit's memory
# cap (a big GIF screen, an RLE bitmap of one long gap, a JPEG 2000 code stream
# of 300000 x 126), and filling that many pixels takes under a second in a
# release build but up to twenty times as long under the fuzzer's
# instrumentation. A hang never ends. Inputs slower than 10 s are listed in
# the log ("Slowest unit") without stopping the run.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:?usage: run.sh SECONDS [TARGET...]}
shift
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-2}
ALL=(bmp jpeg ico gif png tiff mng tga pcx wbmp wmf jp2 jpc pgx pnm ras ska raw webp avif heif jxl load)
targets=("$@")
((${#targets[@]})) || targets=("${ALL[@]}")

if [[ ! -f $BUILD/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQELVAR_BUILD_FUZZERS=ON -DQELVAR_BUILD_UI=OFF >/dev/null
fi
# Several runs may share the build folder: one builds at a time.
flock "$BUILD/.fuzz-build.lock" cmake --build "$BUILD" --target qelvar_fuzzers -- -j"$JOBS" >/dev/null

SEEDS=$BUILD/seeds-$$
trap 'rm -rf "$SEEDS"' EXIT
/usr/bin/python3 tests/fuzz/seeds.py "$SEEDS"

run_one() {
  local t=$1 corpus=$BUILD/fuzz-corpus/$1 findings=$BUILD/findings/$1 log=$BUILD/fuzz-logs/$1.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  local seeds=()
  [[ -d $SEEDS/$t ]] && seeds=("$SEEDS/$t")
  local status=0
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$BUILD/tests/fuzz/fuzz_$t" "$corpus" "${seeds[@]}" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=60 -report_slow_units=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if ((status)); then
    echo "fuzz_$t: FINDING after ${execs:-?} runs: $(grep -m1 -E 'ERROR|runtime error|Test unit written' "$log" || true) (log $log)"
    return 1
  fi
  echo "fuzz_$t: ${execs:-?} runs in ${seconds} s, nothing found"
}
export -f run_one
export BUILD SEEDS seconds

results=$BUILD/fuzz-results-$$
printf '%s\n' "${targets[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one {}' | tee "$results" || true
passed=$(grep -c "nothing found" "$results" || true)
rm -f "$results"
failed=$((${#targets[@]} - passed))
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
