#!/usr/bin/python3
"""The same cutting jobs done with Pillow, as a peer to compare with qelvar-cut.

usage: peer_pillow.py --out DIR --pieces N [--vertical] [--format jpg|png]
                      [--shrink-width W] [--jobs J] FILE...

Each picture is decoded once, optionally shrunk to W wide with Pillow's box filter (the
other side in proportion, truncated), cut into N equal strips of length // N pixels and
each strip saved: JPEG quality 90 with Pillow's default 4:2:0, or PNG at zlib level 6.
With --jobs above 1 the pictures are shared out over that many processes."""
import argparse
import os
from multiprocessing import Pool

from PIL import Image

# Pillow refuses pictures of more than 179 million pixels as a guard against decompression
# bombs; the workloads' pictures are honest.
Image.MAX_IMAGE_PIXELS = None
ARGS = None


def cut(path):
    a = ARGS
    im = Image.open(path)
    im.load()
    if a.shrink_width and a.shrink_width < im.width:
        im = im.resize((a.shrink_width, int(a.shrink_width * (im.height / im.width))), Image.BOX)
    length = im.width if a.vertical else im.height
    strip = length // a.pieces
    stem = os.path.splitext(os.path.basename(path))[0]
    for k in range(a.pieces):
        box = (k * strip, 0, (k + 1) * strip, im.height) if a.vertical else (0, k * strip, im.width, (k + 1) * strip)
        out = os.path.join(a.out, "%s_%02d.%s" % (stem, k, a.format))
        if a.format == "jpg":
            im.crop(box).save(out, quality=90)
        else:
            im.crop(box).save(out, compress_level=6)


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True)
    p.add_argument("--pieces", type=int, required=True)
    p.add_argument("--vertical", action="store_true")
    p.add_argument("--format", choices=("jpg", "png"), default="jpg")
    p.add_argument("--shrink-width", type=int, default=0)
    p.add_argument("--jobs", type=int, default=1)
    p.add_argument("files", nargs="+")
    ARGS = p.parse_args()
    os.makedirs(ARGS.out, exist_ok=True)
    if ARGS.jobs > 1:
        with Pool(ARGS.jobs) as pool:
            pool.map(cut, ARGS.files, chunksize=1)
    else:
        for f in ARGS.files:
            cut(f)


if __name__ == "__main__":
    main()
