#!/usr/bin/env python3
"""Writes the seed corpus of the terrain_packet fuzz target into corpus/.

Each seed: u8 digit count, u32 id word 2, u32 id word 3, u8 arena fail-after,
then the packet: twenty entries of a u32 length and that many bytes of one
mesh. A mesh: f64 x origin, f64 y origin, f64 x step, f64 y step, i32 vertex
count, i32 face count, i32 level, vertices (u8 x, u8 y, f32 z), faces (three
u16 indices)."""
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")
os.makedirs(out, exist_ok=True)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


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


def mesh(k, level, n=None, f=None, bad_index=False):
    tile = 2.0 / 2 ** level
    step = tile / (k - 1)
    vertices = b"".join(struct.pack("<BBf", x, y, 0.001 * x + 0.002 * y) for y in range(k) for x in range(k))
    faces = []
    for y in range(k - 1):
        for x in range(k - 1):
            a = y * k + x
            faces += [a, a + 1, a + k + 1, a, a + k + 1, a + k]
    if bad_index:
        faces[-1] = k * k
    count_n = k * k if n is None else n
    count_f = len(faces) // 3 if f is None else f
    header = struct.pack("<4d3i", -1.0, -0.5, step, step, count_n, count_f, level)
    return header + vertices + struct.pack("<%dH" % len(faces), *faces)


def packet(slots):
    body = b""
    for i in range(20):
        m = slots.get(i, b"")
        body += struct.pack("<I", len(m)) + m
    return body


write("all_zero", seed([0, 1], 0, bytes(80)))
write("groups", seed([0, 1], 0, packet({0: mesh(3, 2), 8: mesh(4, 2), 12: mesh(2, 2), 16: mesh(5, 2)})))
write("groups_wrapped", seed([3, 2, 1], 0, wrap(packet({1: mesh(3, 4), 9: mesh(3, 4)}))))
write("large_mesh", seed([1], 0, packet({0: mesh(17, 1)})))
write("arena_fails", seed([2, 2], 3, packet({0: mesh(3, 2), 5: mesh(3, 2)})))
write("faces_21846", seed([], 0, packet({0: mesh(3, 1, f=21846)})))
write("bad_index", seed([], 0, packet({0: mesh(3, 1, bad_index=True)})))
write("no_vertices", seed([], 0, packet({0: mesh(3, 1, n=0)})))
write("size_wrong", seed([], 0, packet({0: mesh(3, 5)[:40] + struct.pack("<i", 9) + mesh(3, 5)[44:]})))
write("deep_skirt", seed([0] * 14, 0, packet({0: mesh(6, 14)})))
write("trailing", seed([], 0, packet({0: mesh(2, 0)}) + b"\xee" * 5))
write("truncated", seed([], 0, packet({0: mesh(3, 1)})[:60]))
write("deep_id", seed([1] * 33, 0, bytes(80)))
