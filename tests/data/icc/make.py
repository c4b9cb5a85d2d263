#!/usr/bin/python3
"""Writes the colour-profile fixtures: profile.icc (an RGB profile made by
Pillow's ImageCms) and the same small picture carrying it as JPEG (APP2),
PNG (iCCP) and WebP (ICCP chunk). Run from this folder; needs Pillow."""
from PIL import Image, ImageCms

profile = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
open("profile.icc", "wb").write(profile)

im = Image.new("RGB", (20, 12))
im.putdata([(x * 12, y * 20, 90) for y in range(12) for x in range(20)])
im.save("with-profile.jpg", quality=90, icc_profile=profile)
im.save("with-profile.png", icc_profile=profile)
im.save("with-profile.webp", lossless=True, icc_profile=profile)
