#!/usr/bin/env bash
# W7: the W1 photos into 10 bands as AVIF and as JPEG XL at quality 90, against the encoders'
# own tools run once per piece after one decode (peer_tool_bands.py: avifenc, cjxl) and against
# libvips cutting in one process (peer_vips_bands.c: heifsave, jxlsave); time, peak memory and
# bytes, on one core and on all. Then the lossless JPEG XL pieces (--lossless -f jxl) of all the
# photos against the lossless JPEG pieces (--lossless -f jpg): their bytes' ratio.
#
# AV1 encoding is slow (about 6 s of CPU a photo at avifenc's default speed), so the lossy
# commands take the first QELVAR_W7_PHOTOS photos (default 4).
#
# usage: tests/bench/w7.sh [avif] [jxl] [lossless]    (default: all three; run.sh W7 runs them too,
#        with the same environment settings)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/settings.sh"
need_tools w7.sh hyperfine avifenc cjxl cc pkg-config
PHOTOS=${QELVAR_W7_PHOTOS:-4}

pkg-config --exists vips || { echo "w7.sh: libvips-dev is missing (scripts/setup.sh installs it)" >&2; exit 2; }
[[ -f $BENCH/corpus/SHA256SUMS ]] || { echo "w7.sh: no corpus in $BENCH/corpus (run.sh makes it)" >&2; exit 2; }

ALL=("$BENCH"/corpus/a/*.jpg)
SOME=("${ALL[@]:0:$PHOTOS}")
OUT=$BENCH/out/W7
RESULTS=$BENCH/results
VIPS_PEER=$BENCH/peer_vips_bands
mkdir -p "$RESULTS"
# shellcheck disable=SC2046
cc -O2 -o "$VIPS_PEER" "$HERE/peer_vips_bands.c" $(pkg-config --cflags --libs vips)

measure() {  # measure FORMAT: the lossy commands for one format
    local f=$1 labels=() commands=() args=() i
    for j in 1 "$CORES"; do
        labels+=("qelvar-cut -j $j" "$f per piece, $j at a time" "libvips, $j threads")
        commands+=("$CUT -j $j -n 9 -f $f -q 90 -o @OUT@ ${SOME[*]} >/dev/null"
            "$PYTHON $HERE/peer_tool_bands.py $f 90 10 $j @OUT@ ${SOME[*]}"
            "VIPS_CONCURRENCY=$j $VIPS_PEER $f 90 10 @OUT@ ${SOME[*]}")
    done
    rm -rf "$OUT"
    for i in "${!labels[@]}"; do
        mkdir -p "$OUT/$i"
        args+=(--prepare "sync; find $OUT/$i -type f -delete" -n "${labels[$i]}" "${commands[$i]//@OUT@/$OUT/$i}")
    done
    echo "== W7 $f: ${#SOME[@]} photos, $RUNS runs per command" >&2
    hyperfine --style basic --warmup 1 --runs "$RUNS" --export-json "$RESULTS/W7-$f.json" "${args[@]}" >&2
    : >"$RESULTS/W7-$f.mem"
    for i in "${!labels[@]}"; do
        find "$OUT/$i" -type f -delete
        local kib bytes
        # The largest single process: for the per-piece peer that is one encoder's.
        kib=$(/usr/bin/time -f '%M' sh -c "${commands[$i]//@OUT@/$OUT/$i}" 2>&1 >/dev/null | tail -n 1)
        bytes=$(find "$OUT/$i" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
        printf '%s\t%s\t%s\n' "${labels[$i]}" "$kib" "$bytes" >>"$RESULTS/W7-$f.mem"
    done
    "$PYTHON" - "$f" "$RESULTS/W7-$f.json" "$RESULTS/W7-$f.mem" <<'EOF2'
import json, sys
f, results, mem = sys.argv[1:4]
facts = {l.split("\t")[0]: l.rstrip("\n").split("\t")[1:] for l in open(mem)}
print(f"\nW7 {f}, quality 90\n\n| command | median s | peak MiB | bytes |\n|---|---:|---:|---:|")
for r in json.load(open(results))["results"]:
    kib, size = facts.get(r["command"], ["", ""])
    peak = f"{int(kib) / 1024:.0f}" if kib.isdigit() else "failed"
    print(f"| {r['command']} | {r['median']:.2f} | {peak} | {size} |")
EOF2
}

lossless_ratio() {
    rm -rf "$OUT"
    mkdir -p "$OUT/jpg" "$OUT/jxl"
    echo "== W7 lossless: ${#ALL[@]} photos" >&2
    hyperfine --style basic --warmup 1 --runs "$RUNS" --export-json "$RESULTS/W7-lossless.json" \
        --prepare "sync; find $OUT/jpg -type f -delete" -n "lossless jpg" "$CUT -n 9 --lossless -f jpg -o $OUT/jpg ${ALL[*]} >/dev/null" \
        --prepare "sync; find $OUT/jxl -type f -delete" -n "lossless jxl" "$CUT -n 9 --lossless -f jxl -o $OUT/jxl ${ALL[*]} >/dev/null" >&2
    "$CUT" -n 9 --lossless -f jpg -o "$OUT/jpg" "${ALL[@]}" >/dev/null
    "$CUT" -n 9 --lossless -f jxl -o "$OUT/jxl" "${ALL[@]}" >/dev/null
    local jpg jxl same=yes p
    jpg=$(find "$OUT/jpg" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
    jxl=$(find "$OUT/jxl" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
    # Every tenth piece rebuilt by djxl, against the lossless JPEG piece.
    for p in $(find "$OUT/jxl" -name '*0.jxl' | sort); do
        djxl "$p" "$OUT/back.jpg" >/dev/null 2>&1 && cmp -s "$OUT/back.jpg" "$OUT/jpg/$(basename "$p" .jxl).jpg" || same=no
    done
    "$PYTHON" - "$RESULTS/W7-lossless.json" "$jpg" "$jxl" "$same" <<'EOF2'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
jpg, jxl = int(sys.argv[2]), int(sys.argv[3])
print("\nW7 lossless, all cores\n\n| pieces | median s | bytes |\n|---|---:|---:|")
print(f"| --lossless -f jpg | {results['lossless jpg']:.2f} | {jpg} |")
print(f"| --lossless -f jxl | {results['lossless jxl']:.2f} | {jxl} |")
print(f"\nJPEG XL / JPEG bytes: {jxl / jpg:.3f}; djxl rebuilt the JPEG pieces byte for byte: {sys.argv[4]}")
EOF2
}

PARTS=("$@")
((${#PARTS[@]})) || PARTS=(avif jxl lossless)
for part in "${PARTS[@]}"; do
    case $part in
    avif | jxl) measure "$part" ;;
    lossless) lossless_ratio ;;
    *) echo "w7.sh: unknown part $part (avif, jxl or lossless)" >&2; exit 2 ;;
    esac
done
