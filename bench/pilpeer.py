#!/usr/bin/python3
"""The PIL peer of `itexconvert --format png16`: each ITEX file given after the output folder is
written as a 16-bit grey PNG by PIL's default writer. Run only by bench/png16_vs_pil.py."""
import os
import sys

from PIL import Image

out = sys.argv[1]
for path in sys.argv[2:]:
    with open(path, "rb") as f:
        head = f.read(64)
        text = head[2] | head[3] << 8
        width = head[4] | head[5] << 8
        height = head[6] | head[7] << 8
        f.seek(64 + text)
        data = f.read(2 * width * height)
    name = os.path.splitext(os.path.basename(path))[0] + ".png"
    Image.frombytes("I;16", (width, height), data).save(os.path.join(out, name))
