#!/usr/bin/env bash
# A fuzzing campaign: random inputs, for people to run (CI only replays, see
# replay.sh). Each target fuzzes for SECONDS from its seeds and its kept
# corpus; what it found that the seeds do not already reach is then merged
# (libFuzzer's -merge) into tests/fuzz/corpus/<target>/, which is kept in the
# repository so that every later campaign and every CI replay starts from it.
#
#   tests/fuzz/campaign.sh SECONDS [TARGET...]    (default: every target)
#
#   JOBS=1          targets fuzzing at a time (one fuzzer process each)
#   BUDGET_KIB=512  largest kept corpus per target; past it the largest files go
#
# Per target it prints the inputs run, inputs per second, the coverage
# (edges "cov" and features "ft") at the start and at the end, and the inputs
# it has run in all campaigns so far. An input that makes a decoder crash,
# leak, run past 20 s or ask for more than 2 GiB is a finding: it is kept
# under build-fuzz/findings/<target>/, the target's corpus is left as it was
# and the script fails. Keep a reproducer under tests/data/crashers/<target>/
# with a line in its EXPECT.tsv once it is mended. Every target's run is added
# to tests/fuzz/campaigns.tsv (see ledger.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:?usage: campaign.sh SECONDS [TARGET...]}
shift
BUILD=$(bash tests/fuzz/build.sh)
JOBS=${JOBS:-1}
BUDGET_KIB=${BUDGET_KIB:-512}
targets=("$@")
((${#targets[@]})) || mapfile -t targets < <(cut -f1 "$BUILD/tests/fuzz/targets.tsv")

SEEDS=$BUILD/seeds-$$
trap 'rm -rf "$SEEDS"' EXIT
/usr/bin/python3 tests/fuzz/seeds.py "$SEEDS"

# "cov: 523 ft: 1146" -> "523/1146"
edges() { sed -E 's#^cov: ([0-9]+) ft: ([0-9]+)$#\1/\2#; s#^$#-#' <<<"$1"; }

# Every run is added to the ledger, findings too: the inputs ran all the same.
# ledger.sh sums it per target.
record() {
  local fields=("$(date -u +%FT%TZ)" "$(git rev-parse --short HEAD)" "$1" "$seconds" "${@:2}")
  (IFS=$'\t'; echo "${fields[*]}") >>tests/fuzz/campaigns.tsv
}

inputs_so_far() { awk -F'\t' -v t="$1" '$3 == t {n += $5} END {printf "%d", n}' tests/fuzz/campaigns.tsv; }

campaign_one() {
  local t=$1 kept=tests/fuzz/corpus/$1 run=$BUILD/campaign/$1 findings=$BUILD/findings/$1
  local log=$BUILD/campaign/$1.log max_len dict options=()
  IFS=$'\t' read -r _ max_len dict < <(grep -P "^$t\t" "$BUILD/tests/fuzz/targets.tsv")
  [[ -n $max_len ]] || { echo "fuzz_$t: no such target"; return 1; }
  [[ -n $dict ]] && options+=(-dict="$dict")
  rm -rf "$run"
  mkdir -p "$run/new" "$kept" "$findings" "$SEEDS/$t"
  export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1
  local status=0
  # CPU seconds as well as wall-clock ones: on a shared machine inputs per CPU
  # second say more about the target than inputs per second do.
  /usr/bin/time -f '%U %S' -o "$run/cpu" \
    "$BUILD/tests/fuzz/fuzz_$t" "$run/new" "$kept" "$SEEDS/$t" "${options[@]}" -max_len="$max_len" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -report_slow_units=5 -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?

  local execs rate before after
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  before=$(grep -m1 -oP 'INITED cov: \d+ ft: \d+' "$log" | sed 's/INITED //')
  after=$(grep -oP '^#\d+\s+\S+\s+cov: \d+ ft: \d+' "$log" | tail -1 | grep -oP 'cov: \d+ ft: \d+')
  local per_cpu
  per_cpu=$(awk -v n="${execs:-0}" '$1 + $2 > 0 {printf "%.0f", n / ($1 + $2)}' "$run/cpu" 2>/dev/null || true)
  local figures="${execs:-?} inputs, ${rate:-?}/s (${per_cpu:-?}/CPU s), ${before:-?} -> ${after:-?}"
  local outcome=merged
  ((status)) && outcome=finding
  record "$t" "${execs:--}" "${per_cpu:--}" "$(edges "$before")" "$(edges "$after")" "$outcome"
  if ((status)); then
    echo "fuzz_$t: FINDING after $figures: $(grep -m1 -E 'ERROR|runtime error|Test unit written' "$log" || true) (log $log)"
    return 1
  fi

  # Merge: start from the seeds, so that only inputs reaching something the
  # seeds do not are kept; then drop the seeds again.
  mkdir -p "$run/merged"
  cp -L "$SEEDS/$t"/. "$run/merged/" -r
  "$BUILD/tests/fuzz/fuzz_$t" -merge=1 -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 \
    "$run/merged" "$kept" "$run/new" >>"$log" 2>&1
  (cd "$SEEDS/$t" && find . -mindepth 1 -maxdepth 1 -printf '%f\0') | (cd "$run/merged" && xargs -0 -r rm -f)
  # Over the budget, the largest files go first: many small inputs reach more
  # of a decoder per byte than one large one.
  local total
  while total=$(find "$run/merged" -type f -printf '%s\n' | awk '{s += $1} END {print int((s + 1023) / 1024)}')
    ((total > BUDGET_KIB)); do
    rm -f "$(find "$run/merged" -type f -printf '%s %p\n' | sort -n | tail -1 | cut -d' ' -f2-)"
  done
  rm -rf "$kept"
  mv "$run/merged" "$kept"
  echo "fuzz_$t: $figures; corpus $(find "$kept" -type f | wc -l) files, ${total} KiB; $(inputs_so_far "$t") inputs in all campaigns"
}
export -f campaign_one record edges inputs_so_far
export BUILD SEEDS seconds BUDGET_KIB

results=$BUILD/campaign-results-$$
printf '%s\n' "${targets[@]}" | xargs -P "$JOBS" -I{} bash -c 'campaign_one {}' | tee "$results" || true
passed=$(grep -c "; corpus" "$results" || true)
rm -f "$results"
echo "campaign: $passed of ${#targets[@]} targets without a finding (corpora in tests/fuzz/corpus/)"
((passed == ${#targets[@]}))
