#!/bin/sh
# Makes the fixtures of the kit's own small-format decoders with independent
# tools: ImageMagick writes most of them, Pillow the rest. Beside every
# fixture goes <fixture name without extension>.rgba, the pixels (R, G, B, A bytes, rows top-down)
# that the same tool decodes from it: what our decoders must reproduce.
#
# Needs `convert` (ImageMagick 6) and /usr/bin/python3 with Pillow.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A 13 x 7 source (odd width, so rows need padding) with distinct colours
# and an alpha ramp.
"$py" - "$tmp" <<'PY'
import sys
from PIL import Image
w, h = 13, 7
im = Image.new("RGBA", (w, h))
for y in range(h):
    for x in range(w):
        im.putpixel((x, y), ((x * 19 + y * 7) % 256, (y * 37 + x * 3) % 256, ((x ^ y) * 29) % 256, (x * 20 + y * 36) % 256))
im.save(sys.argv[1] + "/rgba.png")
im.convert("RGB").save(sys.argv[1] + "/rgb.png")
PY
rgba=$tmp/rgba.png
rgb=$tmp/rgb.png

# im <fixture> <ImageMagick format> <source> [options...]: written and decoded by ImageMagick.
im() {
    out=$here/$1 format=$2 source=$3
    shift 3
    mkdir -p "$(dirname "$out")"
    convert "$source" "$@" "$format:$out"
    convert "$out[0]" -auto-orient -depth 8 "rgba:${out%.*}.rgba"
}

# pil <fixture> <statement saving picture `im` to `out`> [im]: written by Pillow,
# decoded by Pillow (or by ImageMagick where Pillow drops what the file holds).
pil() {
    mkdir -p "$(dirname "$here/$1")"
    "$py" - "$rgba" "$here/$1" "$2" "${3:-pil}" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1])
out = sys.argv[2]
exec(sys.argv[3])
if sys.argv[4] == "pil":
    with Image.open(out) as back:
        open(out.rsplit(".", 1)[0] + ".rgba", "wb").write(back.convert("RGBA").tobytes())
PY
    if [ "${3:-pil}" = im ]; then convert "$here/$1" -depth 8 "rgba:$here/${1%.*}.rgba"; fi
}

im bmp/rgb24.bmp BMP3 "$rgb" -units PixelsPerInch -density 150
im bmp/pal8.bmp BMP3 "$rgb" -colors 40 -type Palette -compress none
im bmp/pal4.bmp BMP3 "$rgb" -colors 12 -type Palette -compress none
im bmp/pal1.bmp BMP3 "$rgb" -monochrome -compress none
im bmp/pal8-rle.bmp BMP3 "$rgb" -colors 40 -type Palette -compress RLE
im bmp/rgb565-v5.bmp BMP "$rgb" -define bmp:subtype=RGB565
im bmp/rgba32-v5.bmp BMP "$rgba"
im bmp/os2-rgb24.bmp BMP2 "$rgb"
im bmp/os2-pal8.bmp BMP2 "$rgb" -colors 40 -type Palette
# Pillow reads back 32-bit BI_RGB without the alpha it wrote; ImageMagick keeps it.
pil bmp/rgba32-bi-rgb.bmp 'im.save(out)' im
pil bmp/gray8.bmp 'im.convert("L").save(out)'

im tga/rgb24.tga TGA "$rgb" -compress none
im tga/rgb24-rle.tga TGA "$rgb" -compress RLE
im tga/rgba32.tga TGA "$rgba" -compress none
im tga/rgba32-rle.tga TGA "$rgba" -compress RLE
im tga/mapped.tga TGA "$rgb" -colors 40 -type Palette -compress none
im tga/mapped-rle.tga TGA "$rgb" -colors 40 -type Palette -compress RLE
im tga/gray.tga TGA "$rgb" -colorspace Gray -compress none
im tga/gray-rle.tga TGA "$rgb" -colorspace Gray -compress RLE
pil tga/top-left-id.tga 'im.save(out, orientation=1, id_section=b"fixture")'
pil tga/top-left-rle.tga 'im.convert("RGB").save(out, orientation=1, compression="tga_rle")'
pil tga/gray-alpha.tga 'im.convert("LA").save(out)'
pil tga/gray-alpha-rle.tga 'im.convert("LA").save(out, compression="tga_rle")'

im pcx/rgb-odd-line.pcx PCX "$rgb"
im pcx/rgba.pcx PCX "$rgba"
im pcx/pal8.pcx PCX "$rgb" -colors 40 -type Palette
pil pcx/mono.pcx 'im.convert("1").save(out)'
pil pcx/gray.pcx 'im.convert("L").save(out)'
pil pcx/rgb-even-line.pcx 'im.convert("RGB").save(out)'

im wbmp/mono.wbmp WBMP "$rgb" -type Bilevel

im pnm/p1.pbm PBM "$rgb" -compress none
im pnm/p2.pgm PGM "$rgb" -colorspace Gray -compress none
im pnm/p3.ppm PPM "$rgb" -compress none
im pnm/p4.pbm PBM "$rgb"
im pnm/p5.pgm PGM "$rgb" -colorspace Gray
im pnm/p5-16bit.pgm PGM "$rgb" -colorspace Gray -depth 16
im pnm/p6.ppm PPM "$rgb"
im pnm/p6-16bit.ppm PPM "$rgb" -depth 16
im pnm/p7-rgba.pam PAM "$rgba"

im ras/rgb24.ras SUN "$rgb"
im ras/pal8.ras SUN "$rgb" -colors 40 -type Palette

im pgx/gray8.pgx PGX "$rgb" -colorspace Gray

im ico/pal4-mask.ico ICO "$rgba" -resize 16x16! -colors 8 -type Palette
# Three sizes: the expected pixels are those of the first entry.
convert "$rgba" \( -clone 0 -resize 16x16! \) \( -clone 0 -resize 24x24! \) \( -clone 0 -resize 8x8! \) -delete 0 \
    "ICO:$here/ico/sizes.ico"
convert "$here/ico/sizes.ico[0]" -depth 8 "rgba:$here/ico/sizes.rgba"
# Pillow opens the largest entry; the expected pixels are ImageMagick's first entry.
pil ico/png-entries.ico 'im.resize((32, 32)).save(out, sizes=[(16, 16), (32, 32)])'
pil ico/bmp-entries.ico 'im.resize((32, 32)).save(out, sizes=[(16, 16), (32, 32)], bitmap_format="bmp")'
for f in png-entries bmp-entries; do convert "$here/ico/$f.ico[0]" -depth 8 "rgba:$here/ico/$f.rgba"; done
