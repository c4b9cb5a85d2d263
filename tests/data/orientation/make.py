#!/usr/bin/python3
"""Writes the orientation fixtures and, for each, <name>.rgba: the picture as
Pillow's ImageOps.exif_transpose shows it (8-bit R, G, B, A per pixel), the
way viewers turn a picture upright. JPEG in all eight orientations, and one
turned file each for the other places an EXIF orientation can live: PNG's
eXIf chunk, WebP's EXIF chunk. Run from this folder; needs Pillow."""
from PIL import Image, ImageOps

# Not symmetric in any way, so that every one of the eight turns looks different.
W, H = 24, 14
source = Image.new("RGB", (W, H))
source.putdata([(x * 10, y * 18, 200 if x < 6 and y < 4 else 40) for y in range(H) for x in range(W)])


def exif(orientation):
    e = Image.Exif()
    e[0x0112] = orientation
    return e.tobytes()


names = []
for o in range(1, 9):
    name = f"jpeg-{o}.jpg"
    source.save(name, quality=95, subsampling=0, exif=exif(o))
    names.append(name)
source.save("png-8.png", exif=exif(8))
source.save("webp-5.webp", lossless=True, exif=exif(5))
names += ["png-8.png", "webp-5.webp"]

for name in names:
    with Image.open(name) as im:
        upright = ImageOps.exif_transpose(im).convert("RGBA")
        open(name.rsplit(".", 1)[0] + ".rgba", "wb").write(upright.tobytes())
