#!/usr/bin/env bash
# The fuzz targets' part of CI: no random inputs, the same answer every time.
# Every seed (the public suites, the pictures the tests read), every kept
# crasher (tests/data/crashers) and every kept corpus file (tests/fuzz/corpus)
# goes once through every fuzz target, under AddressSanitizer and UBSan. A
# decoder meets the other formats' files as well as its own, as it does when
# a picture of unknown format is offered to each decoder in turn.
#
#   tests/fuzz/replay.sh            (JOBS targets at a time, default: the cores)
#
# A crash, a leak, a sanitizer report or an input running past 60 s fails the
# target; its log is kept under build-fuzz/replay-logs/.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(bash tests/fuzz/build.sh)
JOBS=${JOBS:-$(nproc)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 tests/fuzz/seeds.py "$work/seeds"
# The "load" folder holds every seed and crasher once.
mkdir -p tests/fuzz/corpus
find -L "$work/seeds/load" tests/fuzz/corpus -type f -print0 | sort -z >"$work/inputs"
inputs=$(tr -cd '\0' <"$work/inputs" | wc -c)

replay_one() {
  local t=$1 log=$BUILD/replay-logs/$1.log
  mkdir -p "$(dirname "$log")"
  # Files named on the command line run once each, whole, whatever max_len.
  if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    xargs -0 -n 500 "$BUILD/tests/fuzz/fuzz_$t" -timeout=60 -rss_limit_mb=2048 <"$work/inputs" >"$log" 2>&1; then
    echo "fuzz_$t: $inputs inputs, no finding"
  else
    # The input is the last one started before the first report.
    echo "fuzz_$t: FINDING (log $log)"
    awk '/^Running: /{input=$2} /ERROR|runtime error|deadly signal|timeout/{print "  " $0; print "  input: " input; exit}' "$log"
    return 1
  fi
}
export -f replay_one
export BUILD work inputs

cut -f1 "$BUILD/tests/fuzz/targets.tsv" | xargs -P "$JOBS" -I{} bash -c 'replay_one {}' | tee "$work/results" || true
targets=$(wc -l <"$BUILD/tests/fuzz/targets.tsv")
passed=$(grep -c "no finding" "$work/results" || true)
echo "fuzz replay: $passed of $targets targets passed"
((passed == targets))
