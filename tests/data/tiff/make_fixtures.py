#!/usr/bin/python3
"""Makes the TIFF fixtures of TiffTest with independent tools (Pillow and
ImageMagick's convert) and, beside each, <name>.rgba: the RGBA bytes that the
writing tool itself decodes, row by row from the top. Run from this folder."""
import os
import subprocess

import numpy as np
from PIL import Image, TiffImagePlugin

W, H = 24, 16
y, x = np.mgrid[0:H, 0:W]
rgba = np.dstack([x * 10 + 5, y * 15 + 3, (x * y * 3) % 256, 60 + (x + y) * 5]).astype(np.uint8)
source = Image.fromarray(rgba, 'RGBA')
rgb = source.convert('RGB')
gray = rgb.convert('L')
rgb.save('/tmp/qelvar-rgb.png')
gray.save('/tmp/qelvar-gray.png')
source.save('/tmp/qelvar-rgba.png')


def reference(name, image):
    np.asarray(image.convert('RGBA')).tofile(name + '.rgba')


def pil(name, image, **options):
    image.save(name + '.tif', **options)
    reference(name, Image.open(name + '.tif'))


def magick(name, src, *args):
    subprocess.run(['convert', src, *args, name + '.tif'], check=True)
    subprocess.run(['convert', name + '.tif', '-depth', '8', 'PNG32:/tmp/qelvar-ref.png'], check=True)
    reference(name, Image.open('/tmp/qelvar-ref.png'))


magick('rgb8-strips', '/tmp/qelvar-rgb.png', '-define', 'tiff:rows-per-strip=3', '-compress', 'lzw')
magick('rgb8-tiled-deflate', '/tmp/qelvar-rgb.png', '-compress', 'zip', '-define', 'tiff:tile-geometry=16x16')
magick('rgb16-bigendian', '/tmp/qelvar-rgb.png', '-depth', '16', '-define', 'tiff:endian=msb')
magick('rgb8-planar', '/tmp/qelvar-rgb.png', '-interlace', 'plane')
pil('rgba-unassociated', source)
magick('rgba-associated', '/tmp/qelvar-rgba.png', '-define', 'tiff:alpha=associated')
pil('gray8', gray)
magick('gray16', '/tmp/qelvar-gray.png', '-depth', '16')
magick('gray4', '/tmp/qelvar-gray.png', '-depth', '4')
magick('gray1-group4', '/tmp/qelvar-gray.png', '-monochrome', '-compress', 'group4')  # min-is-white
pil('palette8', rgb.quantize(200))
magick('palette4', '/tmp/qelvar-rgb.png', '-colors', '16', '-type', 'palette', '-depth', '4')
pil('cmyk8', rgb.convert('CMYK'))
pil('ycbcr-jpeg', rgb.convert('YCbCr'), compression='jpeg', quality=95)
pil('float32-gray', Image.fromarray(np.asarray(gray).astype(np.float32) / 255.0, 'F'))
reference('float32-gray', gray)  # Pillow keeps floats as they are; 0..1 means black..white

# Orientation: the pixels are stored turned, the tag says how to turn them back.
stored = {4: rgb.transpose(Image.Transpose.FLIP_TOP_BOTTOM), 5: rgb.transpose(Image.Transpose.TRANSPOSE),
          6: rgb.transpose(Image.Transpose.ROTATE_90)}
for orientation, image in stored.items():
    image.save(f'orientation{orientation}.tif', tiffinfo={274: orientation})
    reference(f'orientation{orientation}', rgb)

# Resolution in centimetres: 118.11 per cm is 300 dpi.
info = TiffImagePlugin.ImageFileDirectory_v2()
info[296] = 3
info[282] = 118.11
info[283] = 118.11
rgb.save('dpi-cm.tif', tiffinfo=info)

# Two pages of different sizes: only the first is read.
subprocess.run(['convert', '/tmp/qelvar-rgb.png', '(', '/tmp/qelvar-gray.png', '-resize', '8x8!', ')', 'multipage.tif'], check=True)

# A strip cut short (Pillow writes the directory first).
data = open('gray8.tif', 'rb').read()
open('truncated.tif', 'wb').write(data[:len(data) // 2])

# Tiles over several rows of tiles, the last row and column of tiles cut,
# in the layouts the sample reader takes apart.
ty, tx = np.mgrid[0:53, 0:40]
tall = Image.fromarray(np.dstack([(tx * 7 + ty) % 256, ty * 4, (tx * ty) % 256, (ty * 9 + 40) % 256]).astype(np.uint8),
                       'RGBA')
tall.save('/tmp/qelvar-tall-rgba.png')
tall.convert('RGB').save('/tmp/qelvar-tall-rgb.png')
tile = ['-define', 'tiff:tile-geometry=16x16']
magick('tiled-rgba', '/tmp/qelvar-tall-rgba.png', *tile, '-compress', 'lzw')
magick('tiled-gray16', '/tmp/qelvar-tall-rgb.png', *tile, '-colorspace', 'gray', '-depth', '16')
magick('tiled-palette', '/tmp/qelvar-tall-rgb.png', *tile, '-colors', '50', '-type', 'palette')
magick('tiled-planar', '/tmp/qelvar-tall-rgb.png', *tile, '-interlace', 'plane')

for f in ('/tmp/qelvar-tall-rgba.png', '/tmp/qelvar-tall-rgb.png', '/tmp/qelvar-rgb.png', '/tmp/qelvar-gray.png', '/tmp/qelvar-rgba.png', '/tmp/qelvar-ref.png'):
    os.remove(f)
