#!/bin/sh
# jpegtran as a peer for lossless bands: one `jpegtran -crop` process per piece, as a
# script has to run it, pictures JOBS at a time. Each cut lies where a lossless cut
# can: the nearest edge of the picture's 16-row block grid (a tie upwards), the last
# band taking the rest.
# usage: peer_jpegtran.sh JOBS OUTDIR PIECES FILE...
set -eu
JOBS=$1 OUT=$2 PIECES=$3
shift 3
printf '%s\n' "$@" | xargs -P "$JOBS" -I{} sh -c '
    f=$1 out=$2 pieces=$3
    b=$(basename "$f" .jpg)
    size=$(rdjpgcom -verbose "$f" | sed -n "s/^JPEG image is \([0-9]*\)w \* \([0-9]*\)h.*/\1 \2/p")
    w=${size% *} h=${size#* }
    top=0 k=1
    while [ "$k" -le "$pieces" ]; do
        if [ "$k" -eq "$pieces" ]; then cut=$h; else
            nominal=$((k * (h / pieces)))
            cut=$(((nominal + 7) / 16 * 16))
        fi
        jpegtran -crop "${w}x$((cut - top))+0+$top" -copy none -outfile "$out/${b}_$k.jpg" "$f"
        top=$cut k=$((k + 1))
    done' sh {} "$OUT" "$PIECES"
