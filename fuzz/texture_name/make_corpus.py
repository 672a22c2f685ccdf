#!/usr/bin/env python3
"""Writes the seed corpus of texture_name: a name-length byte, a name, then
PNG bytes (grey, grey-alpha, RGB, RGBA and palette pictures made here with
zlib, so no picture file is copied from anywhere)."""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png(width, height, colour_type, channels, extra=b""):
    rows = b"".join(b"\x00" + bytes((x * 40 + y * 7 + c) % 256 for x in range(width) for c in range(channels))
                    for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(rows)) + \
        chunk(b"IEND", b"")


def seed(name, name_text, picture):
    raw = name_text.encode("latin-1")
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(bytes([len(raw)]) + raw + picture)


os.makedirs(HERE, exist_ok=True)
seed("grey", "pin.png", png(3, 2, 0, 1))
seed("grey_alpha", "red/pin.png", png(2, 2, 4, 2))
seed("rgb", "a b%.png", png(4, 1, 2, 3))
seed("rgba", "icon.png", png(2, 3, 6, 4))
seed("palette", "p.png", png(2, 2, 3, 1, chunk(b"PLTE", bytes(range(48)))))
seed("dotdot", "../escape.png", png(1, 1, 0, 1))
seed("absolute", "/etc/passwd", b"")
seed("colon", "c:x.png", b"not a png")
seed("control", "a\r\nb", png(1, 1, 2, 3)[:20])
seed("long_name", "n" * 255, png(1, 1, 6, 4))
