#!/usr/bin/python3
"""Makes the JNG fixtures of MngTest with ImageMagick's convert and, beside
each, <name>.rgba: the RGBA bytes ImageMagick decodes from it, row by row
from the top. Run from this folder."""
import os
import subprocess

import numpy as np
from PIL import Image

W, H = 24, 16
y, x = np.mgrid[0:H, 0:W]
rgba = np.dstack([x * 10 + 5, y * 15 + 3, (x * 7 + y * 3) % 256, 60 + (x + y) * 5]).astype(np.uint8)
Image.fromarray(rgba, 'RGBA').save('/tmp/qelvar-rgba.png')
Image.fromarray(rgba, 'RGBA').convert('RGB').save('/tmp/qelvar-rgb.png')

for name, source in (('colour', '/tmp/qelvar-rgb.png'), ('colour-alpha', '/tmp/qelvar-rgba.png')):
    subprocess.run(['convert', source, '-quality', '92', name + '.jng'], check=True)
    subprocess.run(['convert', name + '.jng', '-depth', '8', 'PNG32:/tmp/qelvar-ref.png'], check=True)
    np.asarray(Image.open('/tmp/qelvar-ref.png').convert('RGBA')).tofile(name + '.rgba')

for f in ('/tmp/qelvar-rgba.png', '/tmp/qelvar-rgb.png', '/tmp/qelvar-ref.png'):
    os.remove(f)
