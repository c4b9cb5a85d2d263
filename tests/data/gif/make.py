#!/usr/bin/python3
"""Writes the GIF fixtures of GifTest and, for each, <name>.rgba: the picture
as Pillow decodes it, 8-bit R, G, B, A per pixel, so the kit's decoder is
checked against an independent one. Run from this folder; needs Pillow and
ImageMagick's convert."""
import subprocess
from PIL import Image

# Interlaced, 40 colours, a height that leaves every pass a different row count.
im = Image.new("P", (23, 19))
im.putpalette([(i * 53) % 256 for i in range(3 * 40)] + [0] * 3 * 216)
im.putdata([(x * 3 + y * 7) % 40 for y in range(19) for x in range(23)])
im.save("/tmp/qelvar-flat.gif", interlace=False)
subprocess.run(["convert", "/tmp/qelvar-flat.gif", "-interlace", "GIF", "interlaced.gif"], check=True)

# A transparent index (2) in a 4-colour picture.
im = Image.new("P", (10, 7))
im.putpalette([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255])
im.putdata([(x + 2 * y) % 4 for y in range(7) for x in range(10)])
im.save("transparent.gif", transparency=2)

for name in ["interlaced.gif", "transparent.gif"]:
    with open(name[:-4] + ".rgba", "wb") as out:
        out.write(Image.open(name).convert("RGBA").tobytes())
