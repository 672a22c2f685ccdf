#!/usr/bin/env python3
"""Writes the seed corpus of the usage_statistics fuzz target into corpus/."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")
os.makedirs(out, exist_ok=True)


def record(entries, client=77, tick=1700000000, version=1, count=None, size=512, reseal=True):
    body = struct.pack("<IIII", version, client, tick, len(entries) if count is None else count)
    for entry in entries:
        body += struct.pack("<IIIII", *entry)
    data = bytearray(4 + len(body))
    data[4:] = body
    data += bytes(max(0, size - len(data)))
    if reseal:
        total = sum(struct.unpack_from("<I", data, i)[0] for i in range(4, len(data) - len(data) % 4, 4))
        struct.pack_into("<I", data, 0, total & 0xFFFFFFFF)
    return bytes(data)


seeds = {
    "two_providers": record([(7, 1, 5, 6, 7), (9, 0, 8, 9, 10)]),
    "empty": record([]),
    "unpadded": record([(1, 0, 2, 3, 4)], size=0),
    "bad_checksum": record([(7, 1, 5, 6, 7)], reseal=False),
    "count_beyond_size": record([(7, 1, 5, 6, 7)], count=26),
    "count_wraps": record([(7, 1, 5, 6, 7)], count=0xCCCCCCCD),
    "version_two": record([(7, 1, 5, 6, 7)], version=2),
    "short": b"\x00" * 16,
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
