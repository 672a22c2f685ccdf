#!/usr/bin/env python3
"""Writes the seed corpus of the database_root fuzz target into corpus/."""
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")
os.makedirs(out, exist_ok=True)

MAGIC = 0x4E876494
MAGIC_SWAPPED = 0x9464874E
KEY = bytes((i * 131 + 21 + (i >> 5)) & 255 for i in range(1016))


def scramble(data, key=KEY):
    """The packet key walk; XOR, so it scrambles and descrambles alike."""
    data = bytearray(data)
    n, m = len(data), len(key)
    o = 16
    k = 16
    bulk = n - n % 8
    for g in range(0, bulk, 8):
        if k + 8 > m:
            o = (o + 8) % 24
            k = o
        for i in range(8):
            data[g + i] ^= key[k + i]
        k += 24
    if bulk < n:
        if k + 8 > m:
            k = (o + 8) % 24
        for i in range(n - bulk):
            data[bulk + i] ^= key[k + i]
    return bytes(data)


def packet(body=b"", quadtree=1, database=0x0102, swapped=False):
    version = struct.pack(">H" if swapped else "<H", database)
    header = bytearray(scramble(struct.pack("<IBB", 0, quadtree, 0) + version))
    header[0:4] = struct.pack("<I", MAGIC_SWAPPED if swapped else MAGIC)
    return bytes(header) + KEY + scramble(body)


def wrapped(text):
    return struct.pack("<II", 0x7468DEAD, len(text)) + zlib.compress(text)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


settings = (b"[export] { [provider] { [info] { } } [style] { } [channelLODs] { } }\n")
hostile = (b"[server] { [host] \"evil.example\" } [proxy] { [host] \"evil:3128\" } [httpLibrary] 1 "
           b"[export] { [options] 1 } [cache] { [path] \"/tmp\" }\n")
write("no_body", packet())
write("swapped_magic", packet(settings, swapped=True))
write("plain_settings", packet(settings))
write("plain_cut_at_zero", packet(settings + b"\0[server] { }"))
write("wrapped_settings", packet(wrapped(settings)))
write("hostile_settings", packet(hostile))
write("wrapped_hostile", packet(wrapped(hostile)))
write("invalid_utf8", packet(b"[export] { [provider] \xff\xfe }"))
write("key_cut_short", packet()[:600])
write("wrong_magic", b"\0" + packet(settings)[1:])
