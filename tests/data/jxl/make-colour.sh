#!/bin/sh
# Makes the JPEG XL colour fixtures from one 32 x 24 sRGB picture (whose
# bytes go beside them as source.rgba: what every fixture must look like):
#   linear-lossy.jxl, linear-lossless.jxl  the picture in linear light (16 bits), told to cjxl as such
#   p3-lossy.jxl                           the same bytes, told to be Display P3 (a wide gamut without an ICC)
#   icc-lossless.jxl                       the picture with an RGB ICC profile that is not sRGB's,
#                                          written beside it as icc-lossless.icc
# Needs /usr/bin/python3 with Pillow and cjxl.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

/usr/bin/python3 - "$here" "$tmp" <<'PY'
import struct, sys, zlib
from PIL import Image, ImageCms
here, tmp = sys.argv[1], sys.argv[2]
w, h = 32, 24
pixels = [(100 + 2 * x, 80 + 2 * y, 90 + x + y) for y in range(h) for x in range(w)]
open(here + "/source.rgba", "wb").write(b"".join(bytes(p) + b"\xff" for p in pixels))
im = Image.new("RGB", (w, h))
im.putdata(pixels)
im.save(tmp + "/srgb.png")

def linear(v):  # the sRGB curve undone, as a 16-bit sample
    s = v / 255
    return round((s / 12.92 if s <= 0.04045 else ((s + 0.055) / 1.055) ** 2.4) * 65535)

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

rows = b"".join(b"\0" + b"".join(struct.pack(">HHH", *map(linear, pixels[y * w + x])) for x in range(w))
                for y in range(h))
with open(tmp + "/linear.png", "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 16, 2, 0, 0, 0))
              + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

# sRGB's profile with its red colourant moved, so that no encoder takes it
# for sRGB and stores its enum instead; the profile's ID is cleared with it.
icc = bytearray(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())
icc[84:100] = bytes(16)
count = struct.unpack(">I", icc[128:132])[0]
for i in range(count):
    sig, offset, size = struct.unpack(">4sII", icc[132 + 12 * i:144 + 12 * i])
    if sig == b"rXYZ":
        icc[offset + 8:offset + 20] = struct.pack(">iii", int(0.5 * 65536), int(0.25 * 65536), int(0.02 * 65536))
open(here + "/icc-lossless.icc", "wb").write(bytes(icc))
im.save(tmp + "/icc.png", icc_profile=bytes(icc))
PY

cjxl --quiet -x color_space=RGB_D65_SRG_Rel_Lin -d 1 "$tmp/linear.png" "$here/linear-lossy.jxl"
cjxl --quiet -x color_space=RGB_D65_SRG_Rel_Lin -d 0 "$tmp/linear.png" "$here/linear-lossless.jxl"
cjxl --quiet -x color_space=RGB_D65_DCI_Rel_SRG -d 1 "$tmp/srgb.png" "$here/p3-lossy.jxl"
cjxl --quiet -d 0 "$tmp/icc.png" "$here/icc-lossless.jxl"
