#!/usr/bin/env python3
"""Writes the seed corpus of the packet_inflate fuzz target into corpus/."""
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")
os.makedirs(out, exist_ok=True)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


payload = bytes((i * 31 + i // 7) & 255 for i in range(600))
write("little_endian", struct.pack("<II", 0x7468DEAD, len(payload)) + zlib.compress(payload))
write("byte_swapped", struct.pack(">II", 0x7468DEAD, 4096) + zlib.compress(bytes(4096)))
write("announces_less", struct.pack("<II", 0x7468DEAD, 100) + zlib.compress(payload))
write("announces_more", struct.pack("<II", 0x7468DEAD, 0x20000) + zlib.compress(payload))
write("over_the_cap", struct.pack("<II", 0x7468DEAD, 0x20001) + zlib.compress(payload))
write("empty_payload", struct.pack("<II", 0x7468DEAD, 0) + zlib.compress(b""))
write("not_wrapped", b"\x2d\x7e\0\0" + bytes(40))
