#!/bin/sh
# ImageMagick as a peer to compare with qelvar-cut: one convert per picture, JOBS at a time.
# usage: peer_magick.sh JOBS OUTDIR EXT 'CONVERT OPTIONS' FILE...
# Writes OUTDIR/STEM_NN.EXT for every piece that the options make (e.g. -crop 1x10@ +repage).
set -eu
JOBS=$1 OUT=$2 EXT=$3 OPTIONS=$4
shift 4
MAGICK=${MAGICK:-convert}
printf '%s\n' "$@" | xargs -P "$JOBS" -I{} sh -c \
    'b=$(basename "$1"); exec '"$MAGICK"' "$1" '"$OPTIONS"' "'"$OUT"'/${b%.*}_%02d.'"$EXT"'"' sh {}
