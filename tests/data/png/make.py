#!/usr/bin/python3
"""Writes the PNG fixtures of PngTest and, for each, <name>.rgba: the picture
as an independent decoder (Pillow, or ImageMagick where Pillow errs) decodes
it, 8-bit R, G, B, A per pixel. Run from this folder; needs Pillow and
ImageMagick's convert."""
import struct
import subprocess
import zlib
from PIL import Image


def pattern(w, h, f):
    return [f(x, y) for y in range(h) for x in range(w)]


def reference(name):
    with open(name[:-4] + ".rgba", "wb") as out:
        out.write(Image.open(name).convert("RGBA").tobytes())


def reference_by_imagemagick(name):
    subprocess.run(["convert", name, "-depth", "8", "rgba:" + name[:-4] + ".rgba"], check=True)


def write_png(name, width, height, depth, colour_type, rows, *chunks):
    """A plain PNG written by hand, for layouts the tools will not write."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    idat = zlib.compress(b"".join(b"\0" + row for row in rows))
    with open(name, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + b"".join(chunk(k, d) for k, d in chunks)
                  + chunk(b"IDAT", idat) + chunk(b"IEND", b""))


def convert(src, dst, *args):
    # No time stamps, so that running this again gives the same bytes.
    subprocess.run(["convert", src, "-define", "png:exclude-chunks=date,time", *args, dst], check=True)


# 16 bits a sample, low bytes that would round up, and 72 dpi (2835 pixels a metre).
# The reference is the samples rounded to 8 bits, (v * 255 + 32767) // 65535:
# Pillow drops the low byte instead.
rgb16 = [[(x * 9000 + 0xF0, y * 12000 + 0x81, (x * y * 2900) % 65536) for x in range(7)] for y in range(5)]
write_png("rgb16.png", 7, 5, 16, 2, [b"".join(struct.pack(">HHH", *p) for p in row) for row in rgb16],
          (b"pHYs", struct.pack(">IIB", 2835, 2835, 1)))
with open("rgb16.rgba", "wb") as out:
    out.write(bytes(v for row in rgb16 for p in row for v in [(s * 255 + 32767) // 65535 for s in p] + [255]))

# A 4-bit palette whose entries 1 and 2 are partly or fully transparent.
pal = Image.new("P", (9, 4))
pal.putpalette([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 200, 200, 50] + [0] * 3 * 11)
pal.putdata(pattern(9, 4, lambda x, y: (x + y) % 5))
pal.save("palette_trns.png", bits=4, transparency=bytes([255, 128, 0]))

# Gray plus alpha.
la = Image.new("LA", (6, 6))
la.putdata(pattern(6, 6, lambda x, y: (x * 40 + y, 255 - y * 40 - x)))
la.save("gray_alpha.png")

# Adam7 with alpha (passes placed by the kit) and a 2-bit palette (placed by libpng).
rgba = Image.new("RGBA", (13, 11))
rgba.putdata(pattern(13, 11, lambda x, y: (x * 19, y * 23, (x + y) * 9, (x * y * 7) % 256)))
rgba.save("/tmp/qelvar-rgba.png")
convert("/tmp/qelvar-rgba.png", "PNG32:interlaced_rgba.png", "-interlace", "PNG")
pal2 = Image.new("P", (11, 9))
pal2.putpalette([10, 20, 30, 200, 0, 0, 0, 200, 0, 255, 255, 255])
pal2.putdata(pattern(11, 9, lambda x, y: (x * 3 + y) % 4))
pal2.save("/tmp/qelvar-pal2.png", bits=2)
convert("/tmp/qelvar-pal2.png", "interlaced_pal2.png", "-interlace", "PNG", "-define", "png:bit-depth=2",
        "-define", "png:color-type=3")

# 4-bit gray with one transparent gray level (5 of 15).
write_png("gray4_trns.png", 8, 3, 4, 0,
          [bytes(((x + y * 8) % 16) << 4 | ((x + 1 + y * 8) % 16) for x in range(0, 8, 2)) for y in range(3)],
          (b"tRNS", struct.pack(">H", 5)))

for name in ["palette_trns.png", "gray_alpha.png", "interlaced_rgba.png", "interlaced_pal2.png"]:
    reference(name)
# Pillow 9.4 compares the transparent gray level of a 4-bit picture with the
# pixels after widening them to 8 bits, so it finds none.
reference_by_imagemagick("gray4_trns.png")
