#!/usr/bin/env bash
# W5: pictures far over what may be held whole, cut as they are decoded. A webtoon strip of
# 800 × 300,000 PNG (720 MB of pixels) into pieces of at most 1,500 rows with smart cuts, and
# into 200 equal bands (the form the peers can do); a 2,000 × 65,000 JPEG page into 10 bands.
# Time and peak memory of qelvar-cut on one core and on all, against libvips (its dzsave,
# which streams: tiles as high as a band and wider than the picture are the bands), Pillow
# with its pixel limit lifted and ImageMagick.
#
# usage: tests/bench/w5.sh          (run.sh W5 runs it too; the same environment settings)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/settings.sh"
need_tools w5.sh hyperfine cjpeg vips

IN=$BENCH/w5
OUT=$BENCH/out/W5
RESULTS=$BENCH/results
mkdir -p "$IN" "$RESULTS"
[[ -f $IN/strip.png ]] || "$PYTHON" "$HERE/make_w5.py" png "$IN/strip.png" 800 300000
[[ -f $IN/page.jpg ]] || "$PYTHON" "$HERE/make_w5.py" ppm 2000 65000 | cjpeg -quality 90 >"$IN/page.jpg"

# One case: its commands, named "LABEL", each writing into its own folder under $OUT.
case_run() {  # case_run NAME LABEL COMMAND [LABEL COMMAND]...
    local name=$1
    shift
    local labels=() commands=() args=()
    while (($#)); do
        labels+=("$1")
        commands+=("$2")
        shift 2
    done
    rm -rf "$OUT"
    mkdir -p "$OUT"
    local i
    for i in "${!labels[@]}"; do
        mkdir -p "$OUT/$i"
        args+=(--prepare "sync; find $OUT/$i -type f -delete" -n "${labels[$i]}" "${commands[$i]//@OUT@/$OUT/$i}")
    done
    echo "== W5 $name, $RUNS runs per command" >&2
    hyperfine --style basic --warmup 1 --runs "$RUNS" --export-json "$RESULTS/W5-$name.json" "${args[@]}" >&2
    : >"$RESULTS/W5-$name.mem"
    for i in "${!labels[@]}"; do
        find "$OUT/$i" -type f -delete
        local kib
        kib=$(/usr/bin/time -f '%M' sh -c "${commands[$i]//@OUT@/$OUT/$i}" 2>&1 >/dev/null | tail -n 1)
        printf '%s\t%s\n' "${labels[$i]}" "$kib" >>"$RESULTS/W5-$name.mem"
    done
    "$PYTHON" - "$name" "$RESULTS/W5-$name.json" "$RESULTS/W5-$name.mem" <<'EOF'
import json, sys
name, results, mem = sys.argv[1:4]
peaks = dict(line.rstrip("\n").split("\t") for line in open(mem))
print(f"\nW5 {name}\n\n| command | median s | peak MiB |\n|---|---:|---:|")
for r in json.load(open(results))["results"]:
    peak = peaks.get(r["command"], "")
    peak = f"{int(peak) / 1024:.0f}" if peak.isdigit() else "failed"
    print(f"| {r['command']} | {r['median']:.2f} | {peak} |")
EOF
}

peers_strip=()
peers_page=()
if [[ $PEERS != 0 ]]; then
    for j in 1 "$CORES"; do
        peers_strip+=("libvips -j $j" "VIPS_CONCURRENCY=$j vips dzsave $IN/strip.png @OUT@/s --tile-size 1500 --overlap 0 --depth one --suffix .png")
        peers_strip+=("Pillow -j $j" "$PYTHON $HERE/peer_pillow.py --jobs $j --pieces 200 --format png --out @OUT@ $IN/strip.png")
        peers_page+=("libvips -j $j" "VIPS_CONCURRENCY=$j vips dzsave $IN/page.jpg @OUT@/p --tile-size 6500 --overlap 0 --depth one --suffix .jpg[Q=90]")
        peers_page+=("Pillow -j $j" "$PYTHON $HERE/peer_pillow.py --jobs $j --pieces 10 --out @OUT@ $IN/page.jpg")
    done
    # Debian's ImageMagick policy caps a picture's sides (16K pixels); a cap
    # that refuses these pictures leaves ImageMagick out rather than timing
    # its refusal.
    if "$MAGICK" -size 1x300000 xc:white null: 2>/dev/null; then
        peers_strip+=("ImageMagick" "$MAGICK $IN/strip.png -crop 1x200@ +repage @OUT@/s_%03d.png")
        peers_page+=("ImageMagick" "$MAGICK $IN/page.jpg -crop 1x10@ +repage -quality 90 @OUT@/p_%02d.jpg")
    else
        echo "w5.sh: ImageMagick's resource policy refuses pictures this tall; it is left out" >&2
    fi
fi

case_run smart-strip \
    "qelvar-cut -j 1" "$CUT -j 1 --piece-height 1500 --smart -f png -o @OUT@ $IN/strip.png >/dev/null" \
    "qelvar-cut -j $CORES" "$CUT -j $CORES --piece-height 1500 --smart -f png -o @OUT@ $IN/strip.png >/dev/null"
case_run strip-200-bands \
    "qelvar-cut -j 1" "$CUT -j 1 -n 199 -f png -o @OUT@ $IN/strip.png >/dev/null" \
    "qelvar-cut -j $CORES" "$CUT -j $CORES -n 199 -f png -o @OUT@ $IN/strip.png >/dev/null" \
    "${peers_strip[@]}"
case_run page-10-bands \
    "qelvar-cut -j 1" "$CUT -j 1 -n 9 -f jpg -q 90 -o @OUT@ $IN/page.jpg >/dev/null" \
    "qelvar-cut -j $CORES" "$CUT -j $CORES -n 9 -f jpg -q 90 -o @OUT@ $IN/page.jpg >/dev/null" \
    "${peers_page[@]}"
