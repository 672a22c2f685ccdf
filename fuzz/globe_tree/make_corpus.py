#!/usr/bin/env python3
"""Writes the seed corpus of the globe_tree fuzz target into corpus/.

Each seed: four camera and switch bytes (longitude, latitude, altitude
exponent, switches), then packets: u8 node type, u8 digit count, u32 id word
2, u32 id word 3, u32 length, the bytes. Quadtree packets are flat packets of
32-byte records (see fuzz/quadtree_packet/make_corpus.py); terrain packets
are twenty entries of a u32 length and an encoded mesh."""
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")
os.makedirs(out, exist_ok=True)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def record(flags, child=0, imagery=0, terrain=0):
    body = struct.pack("<BBHHHHHII8sB", flags, 0, child, imagery, terrain, 0, 0, 0, 0, bytes(range(1, 9)), 7)
    return body.ljust(32, b"\xcc")


def packet(records):
    body = b"".join(records)
    header = struct.pack("<8I", 32301, 1, 0, len(records), 32, 32 + len(body), 0, 0)
    return header + body


def wrap(flat):
    return struct.pack("<II", 0x7468DEAD, len(flat)) + zlib.compress(flat)


def words(digits):
    w2 = w3 = 0
    for i, d in enumerate(digits[:32]):
        if i < 16:
            w2 |= d << (30 - 2 * i)
        else:
            w3 |= d << (30 - 2 * (i - 16))
    return w2, w3


def entry(node_type, digits, data):
    w2, w3 = words(digits)
    return struct.pack("<BBIII", node_type, len(digits), w2, w3, len(data)) + data


def tile(digits):
    x0, y0, x1, y1 = -1.0, -1.0, 1.0, 1.0
    for d in digits:
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        if d in (0, 3):
            x1 = cx
        else:
            x0 = cx
        if d in (0, 1):
            y1 = cy
        else:
            y0 = cy
    return x0, y0, x1, y1


def mesh(digits, height):
    """A flat 3 x 3 grid over the tile, eight faces."""
    x0, y0, x1, y1 = tile(digits)
    n = 3
    head = struct.pack("<ddddiii", x0, y0, (x1 - x0) / (n - 1), (y1 - y0) / (n - 1), n * n, 2 * (n - 1) ** 2,
                       len(digits))
    verts = b"".join(struct.pack("<BBf", i, j, height + 0.0001 * (i + j)) for j in range(n) for i in range(n))
    faces = b""
    for j in range(n - 1):
        for i in range(n - 1):
            a = j * n + i
            faces += struct.pack("<3H", a, a + 1, a + n + 1) + struct.pack("<3H", a, a + n + 1, a + n)
    return head + verts + faces


def terrain(digits, height, holes=()):
    """Twenty slots: the tile's quadrants, then those of its four children."""
    slots = b""
    for group in range(5):
        t = digits if group == 0 else digits + [group - 1]
        for q in range(4):
            if (group, q) in holes:
                slots += struct.pack("<I", 0)
            else:
                m = mesh(t + [q], height)
                slots += struct.pack("<I", len(m)) + m
    return slots


root = packet([record(0x0F | 0x80 | 0x40, terrain=1, imagery=3)] + [record(0x10 | 0x0F | 0x40, child=1)] * 4)


def child_packet(i):
    return packet([record(0x0F | 0x40)] + [record(0x80 | 0x40, terrain=1)] * 4)


def globe(camera, wrapped=False, holes=()):
    data = bytes(camera) + entry(2, [], wrap(root) if wrapped else root)
    data += entry(7, [], terrain([], 0.001, holes))
    for i in range(4):
        data += entry(2, [i], child_packet(i))
        for j in range(4):
            data += entry(7, [i, j], terrain([i, j], 0.002, holes))
    return data


write("globe_high", globe([140, 140, 0, 0x81]))
write("globe_low_terrain", globe([140, 140, 4, 0x81]))
write("globe_low_plain", globe([140, 140, 4, 0x80]))
write("globe_wrapped_holes", globe([250, 100, 3, 0x81], wrapped=True, holes={(0, 1), (2, 3), (3, 0)}))
write("globe_synchronised", globe([10, 200, 2, 0x83]))
write("globe_date_line", globe([0, 128, 5, 0x85]))
write("root_only", bytes([128, 128, 1, 1]) + entry(2, [], root))
write("truncated", globe([140, 140, 4, 0x81])[:700])
