#!/usr/bin/env bash
# Peak resident memory of whole runs whose pieces are large: an 800 × 200,000 PNG strip into 1, 2
# or 8 PNG or BMP pieces and 4 or 8 JPEG pieces, a 12,000 × 12,000 BMP map into a 4 × 4 grid of PNG
# pieces, and four columns of a 2,000 × 65,000 page as GIF (whose encoder needs a piece whole: the
# columns are gathered one pass over the page at a time); each with -j 1 and -j 2, beside an
# earlier build when QELVAR_CUT_BEFORE names one. Then, under `ulimit -v`, how many pieces -j 1
# and -j 2 save of the strip into 8 bands.
#
# usage: tests/bench/memory.sh        (the same QELVAR_BENCH_DIR, QELVAR_CUT, QELVAR_CUT_BEFORE as run.sh)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/settings.sh"
need_tools memory.sh cjpeg

IN=$BENCH/memory
OUT=$BENCH/out/memory
mkdir -p "$IN"
[[ -f $IN/strip200k.png ]] || "$PYTHON" "$HERE/make_w5.py" png "$IN/strip200k.png" 800 200000
[[ -f $IN/page.jpg ]] || "$PYTHON" "$HERE/make_w5.py" ppm 2000 65000 | cjpeg -quality 90 >"$IN/page.jpg"
if [[ ! -f $IN/map.bmp ]]; then
    # The strip's rows, 15 of them side by side and cut to 12,000 rows: a map of the same texture.
    "$PYTHON" - "$IN/map.bmp" <<'PY'
import struct, sys
width = height = 12000
stride = (width * 3 + 3) & ~3
with open(sys.argv[1], "wb") as out:
    out.write(b"BM" + struct.pack("<IHHI", 54 + stride * height, 0, 0, 54))
    out.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height, 2835, 2835, 0, 0))
    for y in range(height):
        row = bytes(((x * 7 + y * 3) ^ (x >> 4) ^ (y >> 5)) & 0xFF for x in range(width * 3))
        out.write(row + b"\0" * (stride - width * 3))
PY
fi

peak() {  # peak PROGRAM ARGS... -> peak resident MiB of one run
    rm -rf "$OUT" && mkdir -p "$OUT"
    /usr/bin/time -f %M -o "$OUT.time" "$@" >/dev/null 2>&1 || true
    echo $(($(tail -n 1 "$OUT.time") / 1024))
}

printf '| case | -j 1 MiB | -j 2 MiB |%s\n' "${BEFORE:+ before -j 1 | before -j 2 |}"
printf '|---|---|---|%s\n' "${BEFORE:+---|---|}"
while IFS='|' read -r label picture options; do
    row="| $label"
    for program in "$CUT" ${BEFORE:+"$BEFORE"}; do
        for j in 1 2; do
            # shellcheck disable=SC2086
            row+=" | $(peak "$program" -j "$j" -o "$OUT" $options "$IN/$picture")"
        done
    done
    echo "$row |"
done <<'CASES'
strip 800 x 200,000 into 1 PNG piece|strip200k.png|-f png -n 0
strip into 2 PNG pieces|strip200k.png|-f png -n 1
strip into 8 PNG pieces|strip200k.png|-f png -n 7
strip into 1 BMP piece|strip200k.png|-f bmp -n 0
strip into 2 BMP pieces|strip200k.png|-f bmp -n 1
strip into 8 BMP pieces|strip200k.png|-f bmp -n 7
strip into 4 JPEG pieces|strip200k.png|-f jpg -n 3
strip into 8 JPEG pieces|strip200k.png|-f jpg -n 7
map 12,000 x 12,000 BMP into a 4 x 4 grid of PNG|map.bmp|-f png --grid 4x4
page 2,000 x 65,000 JPEG into 4 GIF columns|page.jpg|-f gif --vertical -n 3
CASES

echo
echo "Pieces saved of the strip into 8 PNG bands under ulimit -v (KiB):"
for limit in 1048576 524288 262144; do
    for j in 1 2; do
        rm -rf "$OUT" && mkdir -p "$OUT"
        (ulimit -v "$limit"; "$CUT" -j "$j" -o "$OUT" -f png -n 7 "$IN/strip200k.png" >/dev/null 2>&1) || true
        echo "  ulimit -v $limit, -j $j: $(find "$OUT" -name '*.png' | wc -l) of 8"
    done
done
