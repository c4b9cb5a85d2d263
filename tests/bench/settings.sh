# The settings every benchmark script shares, from the environment (see run.sh for each one),
# and the check that the tools a script names are there. Sourced, after HERE is set:
#   source "$HERE/settings.sh"; need_tools w5.sh hyperfine cjpeg
REPO=$(cd "$HERE/../.." && pwd)
BENCH=${QELVAR_BENCH_DIR:-/tmp/qelvar-bench}
CUT=${QELVAR_CUT:-$REPO/build/cli/qelvar-cut}
BEFORE=${QELVAR_CUT_BEFORE:-}
MATERIAL=${QELVAR_BENCH_MATERIAL:-$REPO/../shared/bench}
RUNS=${QELVAR_BENCH_RUNS:-5}
PEERS=${QELVAR_BENCH_PEERS:-1}
PYTHON=${PYTHON:-/usr/bin/python3}
MAGICK=${MAGICK:-convert}
CORES=$(nproc)

# need_tools SCRIPT TOOL...: every tool on the PATH, /usr/bin/time and the program to measure,
# or a line naming what is missing and exit 2.
need_tools() {
    local script=$1 tool
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$script: $tool is missing (scripts/setup.sh bench installs it)" >&2; exit 2; }
    done
    [[ -x /usr/bin/time ]] || { echo "$script: /usr/bin/time is missing (package time)" >&2; exit 2; }
    [[ -x $CUT ]] || { echo "$script: no program at $CUT (build it, or set QELVAR_CUT)" >&2; exit 2; }
}
