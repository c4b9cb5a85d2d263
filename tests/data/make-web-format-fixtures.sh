#!/bin/sh
# Makes the WebP, AVIF, HEIF and JPEG XL fixtures with each format's own
# reference encoder (cwebp, img2webp, avifenc, heif-enc, cjxl). Beside every
# fixture goes <fixture name without extension>.rgba: R, G, B, A bytes, rows
# top-down, as the format's reference decoder (dwebp, avifdec, heif-convert,
# djxl) reads the fixture back. That is what our decoders must reproduce.
#
# Needs Debian's webp, libavif-bin, libheif-examples and libjxl-tools, and
# /usr/bin/python3 with Pillow (only to make the sources and to turn the
# reference decoders' PNG output into raw bytes).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Sources: a 37 x 23 picture (odd sizes, so chroma subsampling and blocks
# have partial edges) of smooth ramps with a few hard edges, the same with
# an alpha ramp that reaches 0, and a second frame for the animation.
"$py" - "$tmp" <<'PY'
import sys
from PIL import Image
w, h = 37, 23
rgba = Image.new("RGBA", (w, h))
for y in range(h):
    for x in range(w):
        edge = 80 if (x // 9 + y // 6) % 2 else 0
        rgba.putpixel((x, y), ((x * 6 + edge) % 256, (y * 10 + 20) % 256, (255 - x * 3 - y * 4 + edge) % 256,
                               max(0, min(255, x * 9 - 40 + y * 3))))
rgba.save(sys.argv[1] + "/rgba.png")
rgba.convert("RGB").save(sys.argv[1] + "/rgb.png")
rgba.convert("L").save(sys.argv[1] + "/gray.png")
Image.new("RGB", (w, h), (10, 200, 90)).save(sys.argv[1] + "/frame2.png")
PY

# reference <fixture> <PNG the reference decoder wrote> [Pillow steps applied to `im` first]
reference() {
    "$py" - "$2" "$here/${1%.*}.rgba" "${3:-}" <<'PY'
import sys
from PIL import Image
with Image.open(sys.argv[1]) as im:
    im = im.convert("RGBA")
    exec(sys.argv[3])
    open(sys.argv[2], "wb").write(im.tobytes())
PY
}

mkdir -p "$here/webp" "$here/avif" "$here/heif" "$here/jxl"

webp() {  # webp <fixture> <source> <cwebp options...>
    out=$1 source=$2
    shift 2
    cwebp -quiet "$@" "$tmp/$source" -o "$here/$out"
    dwebp -quiet "$here/$out" -o "$tmp/out.png"
    reference "$out" "$tmp/out.png"
}
webp webp/lossy.webp rgb.png -q 80
webp webp/lossless.webp rgb.png -lossless
webp webp/alpha-lossy.webp rgba.png -q 80
webp webp/alpha-lossless.webp rgba.png -lossless -exact

# Two frames; the reader gives the first, which dwebp decodes once the
# muxer has taken it out of the animation.
img2webp -loop 0 -lossless -d 100 "$tmp/rgba.png" -d 100 "$tmp/frame2.png" -o "$here/webp/animated.webp" 2>/dev/null
webpmux -get frame 1 "$here/webp/animated.webp" -o "$tmp/frame1.webp" >/dev/null 2>&1
dwebp -quiet "$tmp/frame1.webp" -o "$tmp/out.png"
reference webp/animated.webp "$tmp/out.png"

# avifdec leaves the clean aperture, rotation and mirror to its caller; the
# reference applies them with Pillow, as the properties define them.
avif() {  # avif <fixture> <source> <Pillow steps for the properties> <avifenc options...>
    out=$1 source=$2 steps=$3
    shift 3
    avifenc "$@" "$tmp/$source" "$here/$out" >/dev/null
    avifdec -d 8 "$here/$out" "$tmp/out.png" >/dev/null
    reference "$out" "$tmp/out.png" "$steps"
}

# Deeper pictures: avifdec's 16-bit output, each sample rounded to 8 bits
# ((v * 255 + 32767) // 65535), as the kit rounds them.
avif_deep() {  # avif_deep <fixture> <source> <avifenc options...>
    out=$1 source=$2
    shift 2
    avifenc "$@" "$tmp/$source" "$here/$out" >/dev/null
    avifdec -d 16 "$here/$out" "$tmp/out.png" >/dev/null
    convert "$tmp/out.png" -alpha on -depth 16 -endian MSB "rgba:$tmp/out.raw"
    "$py" - "$tmp/out.raw" "$here/${out%.*}.rgba" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
samples = struct.unpack(">%dH" % (len(data) // 2), data)
open(sys.argv[2], "wb").write(bytes((v * 255 + 32767) // 65535 for v in samples))
PY
}
avif avif/yuv420.avif rgb.png "" --min 20 --max 30 -y 420
avif avif/lossless.avif rgb.png "" -l
avif avif/alpha.avif rgba.png "" --min 10 --max 20 -y 444
avif_deep avif/depth10.avif rgb.png -d 10 --min 10 --max 20 -y 444
avif_deep avif/depth12.avif rgba.png -d 12 --min 10 --max 20 -y 420
# A quarter turn anticlockwise, then top and bottom exchanged; and a clean
# aperture of 20 x 12 from (6, 4), then three quarter turns, then left and right exchanged.
avif avif/turned-mirrored.avif rgb.png "im = im.transpose(Image.ROTATE_90).transpose(Image.FLIP_TOP_BOTTOM)" \
    -l --irot 1 --imir 0
avif avif/cropped-turned-mirrored.avif rgb.png \
    "im = im.crop((6, 4, 26, 16)).transpose(Image.ROTATE_270).transpose(Image.FLIP_LEFT_RIGHT)" \
    -l --crop 6,4,20,12 --irot 3 --imir 1

heif() {  # heif <fixture> <source> <heif-enc options...>
    out=$1 source=$2
    shift 2
    heif-enc "$@" "$tmp/$source" -o "$here/$out" >/dev/null
    heif-convert "$here/$out" "$tmp/out.png" >/dev/null
    reference "$out" "$tmp/out.png"
}
heif heif/lossy.heic rgb.png -q 70
heif heif/alpha.heic rgba.png -q 90
heif heif/lossless.heic rgb.png -L -p chroma=444

jxl() {  # jxl <fixture> <source> <cjxl options...>
    out=$1 source=$2
    shift 2
    cjxl --quiet "$@" "$tmp/$source" "$here/$out" 2>/dev/null
    djxl --quiet "$here/$out" "$tmp/out.png" 2>/dev/null
    reference "$out" "$tmp/out.png"
}
jxl jxl/lossy.jxl rgb.png -d 1.0
jxl jxl/lossless.jxl rgb.png -d 0
jxl jxl/alpha-lossless.jxl rgba.png -d 0
jxl jxl/gray.jxl gray.png -d 0
