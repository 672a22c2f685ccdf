#!/usr/bin/env python3
"""Writes the seed corpus of the gif fuzz target into corpus/.

Streams are put together byte by byte: image data is coded one code per
pixel, with a clear code before the code width would grow. The seeds cover
frames with and without graphic control extensions, local and global colour
tables, interlacing, transparency, extensions to skip, and the faults the
decoder refuses (frames outside the screen, pixels past the table, a cut
stream). Every seed is a few hundred bytes at most."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")
os.makedirs(out, exist_ok=True)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def table(colours, bits):
    data = b""
    for i in range(1 << bits):
        c = colours[i] if i < len(colours) else 0
        data += bytes([(c >> 16) & 255, (c >> 8) & 255, c & 255])
    return data


def bits_for(n):
    b = 1
    while (1 << b) < n:
        b += 1
    return b


def header(width, height, colours):
    packed = 0x80 | (bits_for(len(colours)) - 1) if colours else 0
    data = b"GIF89a" + struct.pack("<HHBBB", width, height, packed, 0, 0)
    return data + (table(colours, bits_for(len(colours))) if colours else b"")


def control(transparent=-1, delay=0, disposal=0):
    packed = (disposal << 2) | (1 if transparent >= 0 else 0)
    return bytes([0x21, 0xF9, 4, packed]) + struct.pack("<H", delay) + bytes([max(transparent, 0), 0])


def codes(pixels, m):
    clear, end, size = 1 << m, (1 << m) + 1, m + 1
    per_clear = (1 << m) - 2
    stream, acc, filled = bytearray(), 0, 0

    def emit(code):
        nonlocal acc, filled
        acc |= code << filled
        filled += size
        while filled >= 8:
            stream.append(acc & 255)
            acc >>= 8
            filled -= 8

    for i, p in enumerate(pixels):
        if i % per_clear == 0:
            emit(clear)
        emit(p)
    emit(end)
    if filled:
        stream.append(acc & 255)
    data = bytes([m])
    for at in range(0, len(stream), 255):
        part = stream[at:at + 255]
        data += bytes([len(part)]) + bytes(part)
    return data + b"\0"


def image(left, top, width, height, pixels, local=None, interlaced=False, m=0):
    packed = (0x40 if interlaced else 0)
    if local:
        packed |= 0x80 | (bits_for(len(local)) - 1)
    data = b"\x2C" + struct.pack("<HHHHB", left, top, width, height, packed)
    if local:
        data += table(local, bits_for(len(local)))
    if not m:
        m = max(2, bits_for(max(pixels) + 1)) if pixels else 2
    return data + codes(pixels, m)


GREY4 = [0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF]
RAINBOW = [(i * 0x010101) ^ (i << 16) ^ 0x102030 for i in range(256)]

write("three_frames.gif", header(4, 4, GREY4) + b"".join(
    control(delay=10) + image(0, 0, 4, 4, [i] * 16) for i in range(3)) + b";")
write("no_control_extension.gif", header(4, 4, GREY4) + image(0, 0, 4, 4, [1, 2] * 8) + b";")
write("interlaced_16.gif", header(16, 16, RAINBOW[:32]) + control()
      + image(0, 0, 16, 16, [(y * 7 + x) % 32 for y in range(16) for x in range(16)], interlaced=True) + b";")
write("transparent_local.gif", header(6, 3, GREY4) + control(transparent=1)
      + image(1, 1, 4, 2, [0, 1, 2, 3, 3, 2, 1, 0], local=[0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF]) + b";")
write("all_256_colours.gif", header(16, 16, RAINBOW) + control()
      + image(0, 0, 16, 16, [255 - i for i in range(256)]) + b";")
write("comment_and_application.gif", header(2, 2, GREY4)
      + b"\x21\xFE\x05hello\x00" + b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
      + control() + image(0, 0, 2, 2, [3, 2, 1, 0]) + b";")
write("frame_outside_screen.gif", header(4, 4, GREY4) + control() + image(0, 0, 2, 2, [1] * 4)
      + control() + image(3, 3, 2, 2, [1] * 4) + b";")
write("pixel_past_table.gif", header(4, 4, GREY4) + control() + image(0, 0, 2, 2, [1, 2, 3, 9]) + b";")
cut = header(8, 8, GREY4) + control() + image(0, 0, 8, 8, [1] * 64) + control() + image(0, 0, 8, 8, [2, 3] * 32)
write("truncated.gif", cut[:len(cut) - 9])
write("image_after_frame_no_extension.gif", header(4, 4, GREY4) + control() + image(0, 0, 4, 4, [1] * 16)
      + image(0, 0, 4, 4, [2] * 16) + image(0, 0, 2, 2, [3] * 4) + b";")
