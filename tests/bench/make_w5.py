#!/usr/bin/python3
"""Makes W5's pictures without ever holding one whole: a webtoon strip as PNG, written a row
at a time through zlib, and a tall page as PPM on stdout for cjpeg.

usage: make_w5.py png OUT.png WIDTH HEIGHT
       make_w5.py ppm WIDTH HEIGHT | cjpeg -quality 90 > OUT.jpg

Panels of busy pixels (gradients with a fine texture, as drawn and shaded pages have) stand
between plain white gutters 40 to 120 rows high, every 900 to 2,600 rows, so that smart cuts
have gutters to move to. The same arguments always give the same bytes."""
import struct
import sys
import zlib


def rows(width, height):
    """The rows top to bottom, RGB bytes each."""
    texture = bytes((x * 7 + (x >> 3) * 13) & 31 for x in range(width * 3 + 17))
    shifted = [texture[s:s + width * 3] for s in range(17)]
    shade = [bytes((base + t) & 0xFF for t in range(256)) for base in range(256)]
    white = b"\xff" * (width * 3)
    y = 0
    panel = 0
    while y < height:
        panel += 1
        busy = 900 + (panel * 619) % 1700
        gutter = 40 + (panel * 37) % 80
        for i in range(min(busy, height - y)):
            yield shifted[i % 17].translate(shade[((y + i) * 3 + panel * 40) & 0xDF])
        y += busy
        for _ in range(min(gutter, max(0, height - y))):
            yield white
        y += gutter


def png(path, width, height):
    def chunk(out, kind, data):
        out.write(struct.pack(">I", len(data)) + kind + data)
        out.write(struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        chunk(out, b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
        z = zlib.compressobj(6)
        pending = b""
        for row in rows(width, height):
            pending += z.compress(b"\x00" + row)
            if len(pending) >= 1 << 16:
                chunk(out, b"IDAT", pending)
                pending = b""
        pending += z.flush()
        chunk(out, b"IDAT", pending)
        chunk(out, b"IEND", b"")


def ppm(width, height):
    out = sys.stdout.buffer
    out.write(b"P6\n%d %d\n255\n" % (width, height))
    for row in rows(width, height):
        out.write(row)


if __name__ == "__main__":
    if sys.argv[1] == "png":
        png(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        ppm(int(sys.argv[2]), int(sys.argv[3]))
