#!/usr/bin/python3
"""The command-line encoders' peer of W7: each photo decoded once (Pillow), cut into N bands
written as uncompressed PNG, and each band encoded by avifenc or cjxl in a process of its own,
as a script round the tools would do it.

usage: peer_tool_bands.py avif|jxl Q BANDS JOBS OUTDIR PHOTO...
AVIF: avifenc at qelvar-cut's speed (8) and quantizer, ((100 - Q) * 63 + 50) / 100, and at its
other defaults (4:4:4 from PNG, full range); JPEG XL: cjxl -q Q (effort 7).
JOBS photos at a time."""
import os, subprocess, sys, tempfile
from multiprocessing import Pool
from PIL import Image

KIND, Q, BANDS, JOBS, OUT = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
PHOTOS = sys.argv[6:]


def encode(png, out):
    if KIND == "avif":
        qz = str(((100 - Q) * 63 + 50) // 100)
        cmd = ["avifenc", "-j", "1", "-s", "8", "--min", qz, "--max", qz, "--minalpha", qz, "--maxalpha", qz, png, out]
    else:
        cmd = ["cjxl", png, out, "-q", str(Q)]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def cut(index):
    photo = Image.open(PHOTOS[index])
    photo.load()
    w, h = photo.size
    with tempfile.TemporaryDirectory() as tmp:
        for k in range(BANDS):
            png = os.path.join(tmp, "%02d.png" % k)
            photo.crop((0, h * k // BANDS, w, h * (k + 1) // BANDS)).save(png, compress_level=0)
            encode(png, os.path.join(OUT, "%05d%02d.%s" % (index, k, KIND)))


if __name__ == "__main__":
    with Pool(JOBS) as pool:
        pool.map(cut, range(len(PHOTOS)))
