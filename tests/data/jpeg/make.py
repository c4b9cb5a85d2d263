#!/usr/bin/python3
"""Writes the JPEG fixtures of JpegTest and, for each, <name>.rgba: the picture
as Pillow decodes it, 8-bit R, G, B, A per pixel, so the kit's decoder is
checked against an independent one. Run from this folder; needs Pillow."""
from PIL import Image


def smooth(mode, w, h):
    im = Image.new("RGB", (w, h))
    im.putdata([(x * 255 // w, y * 255 // h, (x + y) * 127 // (w + h)) for y in range(h) for x in range(w)])
    return im.convert(mode)


# Progressive, 4:2:0, odd size so that the edge blocks are partial.
smooth("RGB", 37, 29).save("progressive.jpg", quality=85, progressive=True, subsampling=2)
# CMYK as Photoshop stores it: inverted, marked by an Adobe APP14 segment
# (Pillow writes CMYK that way).
smooth("CMYK", 24, 16).save("cmyk.jpg", quality=90)
# Gray, with a resolution of 300 dpi in its JFIF segment.
smooth("L", 21, 13).save("gray.jpg", quality=90, dpi=(300, 300))

for name in ["progressive.jpg", "cmyk.jpg", "gray.jpg"]:
    with open(name[:-4] + ".rgba", "wb") as out:
        out.write(Image.open(name).convert("RGBA").tobytes())
