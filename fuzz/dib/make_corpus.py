#!/usr/bin/env python3
"""Writes the seed corpus of the dib fuzz target into corpus/.

Each seed is one control byte (placement flags, area size) and a packed DIB:
BITMAPINFOHEADER, masks or colour table, rows. They cover every depth, short
and full colour tables, BI_BITFIELDS with masks after a 40-byte header and
inside a larger one, top-down rows, and headers that claim more than the
bytes hold."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")
os.makedirs(out, exist_ok=True)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def dib(width, height, bits, rows, table=b"", clr_used=0, compression=0, masks=b"", header_size=40):
    stride = (width * bits + 31) // 32 * 4
    head = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression, stride * abs(height), 0, 0,
                       clr_used, 0)
    head += masks if header_size > 40 else b""
    head += b"\0" * (header_size - len(head))
    after = masks if header_size == 40 else b""
    return head + after + table + rows


def rows(width, height, bits, value):
    stride = (width * bits + 31) // 32 * 4
    return bytes([value & 255]) * (stride * abs(height))


def grey_table(n):
    return b"".join(bytes([i * 255 // max(n - 1, 1)] * 3 + [0]) for i in range(n))


MASKS565 = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
MASKS888 = struct.pack("<III", 0xFF0000, 0x00FF00, 0x0000FF)

write("centre_1bit", b"\x05" + dib(9, 3, 1, rows(9, 3, 1, 0xA5), grey_table(2)))
write("right_4bit_short_table", b"\x0A" + dib(5, 4, 4, rows(5, 4, 4, 0x31), grey_table(4), clr_used=4))
write("stretch_8bit", b"\x30" + dib(3, 3, 8, rows(3, 3, 8, 7), grey_table(256)))
write("8bit_16_colours", b"\x00" + dib(6, 2, 8, rows(6, 2, 8, 15), grey_table(16), clr_used=16))
write("16bit_plain", b"\x21" + dib(4, 2, 16, rows(4, 2, 16, 0x1F)))
write("16bit_bitfields", b"\x42" + dib(4, 2, 16, rows(4, 2, 16, 0xE0), compression=3, masks=MASKS565))
write("32bit_bitfields_v4", b"\x13" + dib(3, 2, 32, rows(3, 2, 32, 0x7F), compression=3, masks=MASKS888,
                                          header_size=108))
write("24bit_top_down", b"\x04" + dib(5, -3, 24, rows(5, -3, 24, 0xFF)))
write("24bit_magenta", b"\xE0" + dib(2, 2, 24, bytes([255, 0, 255, 0, 0, 0, 0, 0]) * 2))
write("claims_more_rows", b"\x00" + dib(8, 8, 24, rows(8, 2, 24, 1)))
write("clr_used_past_depth", b"\x00" + dib(2, 2, 1, rows(2, 2, 1, 0x80), grey_table(2), clr_used=9))
write("header_only", b"\x00" + dib(2, 2, 24, b"")[:40])
