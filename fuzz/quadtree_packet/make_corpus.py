#!/usr/bin/env python3
"""Writes the seed corpus of the quadtree_packet fuzz target into corpus/.

Each seed: u8 digit count, u32 id word 2, u32 id word 3, u8 arena fail-after,
then the packet. Records are 32 bytes: u8 flags, u8 unused, u16 child packet
version, u16 imagery version, u16 terrain version, u16 layer count, u16
unused, u32 channels offset, u32 versions offset, 8 attribute bytes, u8 extra
byte, 3 bytes of padding."""
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")
os.makedirs(out, exist_ok=True)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def record(flags, child=0, imagery=0, terrain=0, count=0, channels=0, versions=0, size=32):
    body = struct.pack("<BBHHHHHII8sB", flags, 0, child, imagery, terrain, count, 0, channels, versions,
                       bytes(range(1, 9)), 7)
    return body.ljust(size, b"\xcc")[:size]


def packet(records, second=b"", kind=1, record_size=32, before=0, count=None):
    body = b"\xee" * before + b"".join(records)
    offset = 32 + len(body)
    n = len(records) if count is None else count
    header = struct.pack("<8I", 32301, kind, 0, n, record_size, offset, len(second), before)
    return header + body + second


def seed(digits, fail_after, data):
    word2 = word3 = 0
    for i, d in enumerate(digits[:32]):
        if i < 16:
            word2 |= d << (30 - 2 * i)
        else:
            word3 |= d << (30 - 2 * (i - 16))
    return struct.pack("<BIIB", len(digits), word2, word3, fail_after) + data


def wrap(flat):
    return struct.pack("<II", 0x7468DEAD, len(flat)) + zlib.compress(flat)


layers = b"\0" * 8 + struct.pack("<2H", 12, 40) + struct.pack("<2H", 3, 9)
tree = packet([record(0x0B | 0x80, terrain=4), record(0x01 | 0x40, imagery=30), record(0x20, count=2, channels=8,
              versions=12), record(0x10 | 0x0F, child=77)], layers)
write("tree", seed([], 0, tree))
write("tree_wrapped", seed([1, 3], 0, wrap(tree)))
write("tree_arena_fails", seed([], 3, tree))
write("chain_32", seed([], 0, packet([record(0x01 | 0x80, terrain=2)] * 31 + [record(0x80, terrain=2)])))
write("chain_33", seed([], 0, packet([record(0x01)] * 33 + [record(0)])))
write("level_32", seed([2] * 31, 0, packet([record(0x01), record(0x01), record(0)])))
write("deep_id", seed([1] * 40, 0, tree))
write("children_missing", seed([], 0, packet([record(0x0F)])))
write("count_past_end", seed([], 0, packet([record(0)], count=0x10000000)))
write("short_records", seed([], 0, packet([record(0, size=20)], record_size=20)))
write("layers_past_end", seed([0], 0, packet([record(0x20, count=0xFFFF, channels=8, versions=8)], layers)))
write("long_records", seed([3], 0, packet([record(0x01, size=48), record(0x40, size=48)], record_size=48, before=12)))
write("drawables_kind", seed([], 0, packet([record(0)], kind=4)))
