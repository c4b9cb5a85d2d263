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


# The pictures below are for the streamed cut, which holds each against the
# kit's own whole decode: they are written by hand, with no reference beside.
def lzw(indices, end_early_at=None):
    """LZW data of 8-bit indices as literal codes, a clear code before the
    table would widen the codes; the end code after end_early_at indices."""
    clear, end, width = 256, 257, 9
    codes = [clear]
    for i, v in enumerate(indices):
        if end_early_at is not None and i == end_early_at:
            break
        if i and i % 254 == 0:
            codes.append(clear)
        codes.append(v)
    codes.append(end)
    bits, count, out = 0, 0, bytearray()
    for c in codes:
        bits |= c << count
        count += width
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits)
    blocks = bytearray([8])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b"\0")


def word(v):
    return bytes([v & 0xFF, v >> 8])


def screen(w, h, colours, background):
    table = b"".join(bytes(c) for c in colours)
    return b"GIF89a" + word(w) + word(h) + bytes([0xF0 | 2, background, 0]) + table


def control(transparent=None, delay=0):
    flags = 1 if transparent is not None else 0
    return b"\x21\xF9\x04" + bytes([flags]) + word(delay) + bytes([transparent or 0, 0])


def image(left, top, w, h, indices, end_early_at=None, table=None):
    flags = 0x80 | 2 if table else 0
    head = b"\x2C" + word(left) + word(top) + word(w) + word(h) + bytes([flags])
    if table:
        head += b"".join(bytes(c) for c in table)
    return head + lzw(indices, end_early_at)


colours = [(255, 0, 0), (0, 160, 0), (0, 0, 255), (250, 240, 20), (20, 20, 20), (200, 200, 200), (0, 200, 220),
           (140, 60, 10)]
others = [(10, 10, 10), (90, 0, 90), (240, 120, 0), (0, 90, 60), (255, 255, 255), (60, 60, 200), (5, 5, 90),
          (128, 128, 0)]


def pattern(w, h):
    return [(x * 3 + y * 5) % 8 for y in range(h) for x in range(w)]


# A frame smaller than the screen, with a background colour and a transparent index.
with open("offset-frame.gif", "wb") as f:
    f.write(screen(37, 45, colours, 3) + control(transparent=5) + image(9, 6, 20, 30, pattern(20, 30)) + b"\x3B")
# Data that ends two rows and a half into the picture's third band: the rest stays see-through.
with open("short-data.gif", "wb") as f:
    f.write(screen(21, 40, colours, 0) + image(0, 0, 21, 40, pattern(21, 40), end_early_at=21 * 34 + 10) + b"\x3B")
# A second image drawn over the first in colours of its own.
with open("drawn-over.gif", "wb") as f:
    f.write(screen(24, 37, colours, 0) + image(0, 0, 24, 37, pattern(24, 37)) +
            image(4, 5, 10, 6, pattern(10, 6), table=others) + b"\x3B")
