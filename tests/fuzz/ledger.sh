#!/usr/bin/env bash
# Inputs run per target over every campaign (campaigns.tsv), and how many are
# still to run before each target has seen GOAL (default ten million).
#
#   tests/fuzz/ledger.sh             GOAL=1000000 tests/fuzz/ledger.sh
set -euo pipefail
cd "$(dirname "$0")"
GOAL=${GOAL:-10000000}
# Every target of the build, so that one never fuzzed shows as well.
targets=$(sed -n '/^set(QELVAR_FUZZ_TARGETS/,/)/p' CMakeLists.txt | grep -oP '\b[a-z0-9]+(?=:[A-Z])')
awk -F'\t' -v goal="$GOAL" -v targets="$targets" '
  BEGIN { n = split(targets, order, /[ \n]+/) }
  /^#/ || $1 == "when" { next }
  { inputs[$3] += $5; runs[$3]++; if ($6 != "-") rate[$3] = $6 }
  END {
    printf "%-6s %5s %12s %12s %15s\n", "target", "runs", "inputs", "still to run", "last per CPU s"
    for (i = 1; i <= n; i++) {
      t = order[i]
      if (t == "") continue
      left = goal - inputs[t]
      printf "%-6s %5d %12d %12s %15s\n", t, runs[t], inputs[t], (left > 0 ? left : "-"),
             t in rate ? rate[t] : "-"
    }
  }' campaigns.tsv
