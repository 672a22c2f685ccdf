#!/usr/bin/env python3
"""Writes the seed corpus of the overlay_image fuzz target into corpus/.

Picture seeds are the image_decode target's PNG, JPEG and BMP seeds behind a
mode byte and a largest-texture byte; raw seeds lay pixels out by hand in
every decoder layout, with and without row padding."""
import hashlib
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")
pictures = os.path.join(here, "..", "image_decode", "corpus")
os.makedirs(out, exist_ok=True)


def write(data):
    with open(os.path.join(out, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


taken = {b"\x89PNG": 0, b"\xff\xd8\xff": 0, b"BM": 0}
modes = {b"\x89PNG": 0, b"\xff\xd8\xff": 1, b"BM": 2}
for name in sorted(os.listdir(pictures)):
    with open(os.path.join(pictures, name), "rb") as f:
        data = f.read()
    for magic, mode in modes.items():
        if data.startswith(magic) and taken[magic] < 6:
            taken[magic] += 1
            write(bytes([mode, 13]) + data)
            if taken[magic] == 1:
                write(bytes([mode, 2]) + data)  # larger than a 4 x 4 texture

for layout, size in ((0, 3), (1, 1), (2, 4), (3, 2)):
    for width, height, padding, blue in ((5, 3, 0, 0), (1, 1, 0, 0), (4, 2, 3, 0), (3, 3, 1, layout == 0)):
        row = width * size + padding
        pixels = bytes((i * 37) & 255 for i in range(row * height))
        flags = blue | padding << 1
        write(bytes([3, 12, layout, flags]) + struct.pack("<HH", width, height) + pixels)
write(bytes([3, 12, 9, 0]) + struct.pack("<HH", 2, 2) + bytes(8))  # no such layout
