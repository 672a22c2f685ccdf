#!/usr/bin/env python3
"""Writes the seed corpus of the flat_packet fuzz target into corpus/.

Records are those the target reads: u32 array offset, u32 count of 8-byte
elements, u32 name offset, u32 name length, u16 flags (18 bytes)."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")
os.makedirs(out, exist_ok=True)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def packet(kind, records, record_size, second, before=0):
    body = b"\xee" * before + b"".join(r.ljust(record_size, b"\xcc") for r in records)
    offset = 32 + len(body)
    header = struct.pack("<8I", 32301, kind, 0, len(records), record_size, offset, len(second), before)
    return header + body + second


second = b"prefix!\0" + b"name\0\0\0\0" + bytes(range(32))
record = lambda array, count, name, length: struct.pack("<4IH", array, count, name, length, 1)
write("quadtree_two", packet(1, [record(16, 2, 8, 4), record(24, 1, 0, 4)], 18, second))
write("wide_records", packet(4, [record(16, 4, 8, 4)] * 3, 40, second, before=12))
write("empty", packet(4, [], 18, b""))
write("past_the_end", packet(1, [record(40, 2, 8, 4)], 18, second))
write("wrapping_count", packet(1, [record(0, 0x20000000, 8, 4)], 18, second))
write("short_records", packet(1, [record(16, 1, 8, 4)], 10, second))
