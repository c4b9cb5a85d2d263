#!/usr/bin/env bash
# W8: zoomable pyramids. A 20,000 × 20,000 JPEG and a 40,000 × 40,000 PNG (1.6 G pixels), made
# here, into DeepZoom pyramids of 254-pixel JPEG tiles with 1 pixel of overlap at quality 85, by
# qelvar-cut and by libvips's `vips dzsave` with the same settings, on one core and on two:
# wall time (median of the runs), peak resident memory and the bytes written.
#
# usage: tests/bench/w8.sh [jpeg] [png]     (default both; the same environment as run.sh)
#   QELVAR_BENCH_RUNS   runs per command (default 3; the PNG alone takes minutes a run)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/settings.sh"
RUNS=${QELVAR_BENCH_RUNS:-3}
need_tools w8.sh cjpeg vips bc
PICTURES=("$@")
((${#PICTURES[@]})) || PICTURES=(jpeg png)

IN=$BENCH/w8
OUT=$BENCH/out/W8
RESULTS=$BENCH/results
mkdir -p "$IN" "$RESULTS"
# Panels of textured gradients between plain gutters: busy enough that the tiles cost what
# a photo's or a scan's do, and the same bytes every time.
[[ -f $IN/big.jpg ]] || "$PYTHON" "$HERE/make_w5.py" ppm 20000 20000 | cjpeg -quality 90 >"$IN/big.jpg"
[[ -f $IN/huge.png ]] || "$PYTHON" "$HERE/make_w5.py" png "$IN/huge.png" 40000 40000

# One command RUNS times into a fresh folder: "median-seconds median-cpu-seconds peak-KiB bytes
# files". CPU seconds (user + system) say more than wall time on a machine others share.
measure() {  # measure COMMAND (with @OUT@ for its folder)
    local times=() cpus=() peak=0 i wall user sys kib
    for ((i = 0; i < RUNS; i++)); do
        rm -rf "$OUT" && mkdir -p "$OUT" && sync
        read -r wall user sys kib < <(/usr/bin/time -f "%e %U %S %M" bash -c "${1//@OUT@/$OUT}" 2>&1 >/dev/null | tail -n 1)
        times+=("$wall")
        cpus+=("$(echo "$user + $sys" | bc)")
        ((kib > peak)) && peak=$kib
    done
    local median='{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'
    echo "$(printf '%s\n' "${times[@]}" | sort -n | awk "$median") $(printf '%s\n' "${cpus[@]}" | sort -n | awk "$median")" \
        "$peak $(du -sb "$OUT" | cut -f1) $(find "$OUT" -type f | wc -l)"
}

report=$RESULTS/W8.md
{
    echo "| picture | command | cores | median s | CPU s | peak MiB | MB written | files |"
    echo "|---|---|---|---|---|---|---|---|"
} >"$report"
for picture in "${PICTURES[@]}"; do
    case $picture in
        jpeg) src=$IN/big.jpg ;;
        png) src=$IN/huge.png ;;
        *) echo "w8.sh: jpeg or png, not $picture" >&2; exit 2 ;;
    esac
    for cores in 1 2; do
        for who in qelvar vips; do
            if [[ $who == qelvar ]]; then
                cmd="'$CUT' --pyramid dz --tile-size 254 --overlap 1 -f jpg -q 85 -j $cores -o @OUT@ '$src'"
            else
                cmd="VIPS_CONCURRENCY=$cores vips dzsave '$src' @OUT@/big --tile-size 254 --overlap 1 --suffix .jpg[Q=85]"
            fi
            read -r median cpu peak bytes files < <(measure "$cmd")
            printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$picture" "$who" "$cores" "$median" "$cpu" \
                "$((peak / 1024))" "$((bytes / 1000000))" "$files" | tee -a "$report"
        done
    done
done
echo "W8 results in $report"
