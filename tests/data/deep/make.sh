#!/bin/sh
# Makes the deep-sample fixtures: 8 x 8 pictures whose every row holds the
# same eight samples of 10, 12 or 16 bits, chosen where dropping the low bits
# and rounding give different bytes (and the ends of the range). Gray where
# the format has gray, R = G = B otherwise. AVIF and HEIF are lossless in RGB,
# so their samples are exactly these. The test lists the same samples.
#
# Needs /usr/bin/python3 with Pillow (with JPEG 2000), avifenc and heif-enc.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$py" - "$here" "$tmp" <<'PY'
import struct, sys, zlib
from PIL import Image
here, tmp = sys.argv[1], sys.argv[2]
samples = {10: [0, 3, 7, 684, 700, 1004, 1020, 1023],
           12: [0, 9, 13, 2192, 2256, 4082, 4086, 4095],
           16: [0, 129, 133, 33024, 33537, 65402, 65406, 65535]}

def gray16(depth):  # the samples widened to 16 bits, as a picture of 8 rows
    top = (1 << depth) - 1
    im = Image.new("I;16", (8, 8))
    im.putdata([round(v * 65535 / top) for v in samples[depth]] * 8)
    return im

gray16(16).save(here + "/gray16.png")
gray16(16).save(here + "/gray16.tif")
gray16(16).convert("I;16").save(here + "/gray16.jp2")  # reversible wavelet: lossless
for depth in (10, 12):  # RGB 16-bit PNG sources for avifenc and heif-enc
    rows = b"".join(b"\0" + b"".join(struct.pack(">HHH", *(3 * [round(v * 65535 / ((1 << depth) - 1))]))
                                     for v in samples[depth]) for _ in range(8))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(f"{tmp}/rgb{depth}.png", "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 16, 2, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
# PGM of 10 bits and PGX of 12, written by hand: both formats are a header and big-endian samples.
with open(here + "/gray10.pgm", "wb") as out:
    out.write(b"P5\n8 8\n1023\n" + b"".join(struct.pack(">H", v) for v in samples[10]) * 8)
with open(here + "/gray12.pgx", "wb") as out:
    out.write(b"PG ML + 12 8 8\n" + b"".join(struct.pack(">H", v) for v in samples[12]) * 8)
PY

avifenc -l -d 10 "$tmp/rgb10.png" "$here/rgb10.avif" >/dev/null
avifenc -l -d 12 "$tmp/rgb12.png" "$here/rgb12.avif" >/dev/null
heif-enc -L -p chroma=444 --matrix_coefficients=0 -b 10 "$tmp/rgb10.png" -o "$here/rgb10.heic" >/dev/null
