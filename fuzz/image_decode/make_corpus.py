#!/usr/bin/env python3
"""Writes the seed corpus of the image_decode fuzz target into corpus/.

PNG and BMP files are put together here byte by byte; JPEG files come from
cjpeg (libjpeg-turbo-progs). Every seed is a few hundred bytes at most."""
import os
import struct
import subprocess
import zlib

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")
os.makedirs(out, exist_ok=True)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png(width, height, depth, colour, rows, extra=b"", interlace=0):
    if interlace:
        # Adam7 for 8-bit samples: each pass is a small image of its own.
        size = len(rows[0]) // width
        raw = b""
        for x0, y0, dx, dy in ADAM7:
            for y in range(y0, height, dy):
                line = b"".join(rows[y][x * size:(x + 1) * size] for x in range(x0, width, dx))
                if line:
                    raw += b"\0" + line
    else:
        raw = b"".join(b"\0" + row for row in rows)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


def pattern(width, height, channels):
    return [bytes((x * 40 + y * 17 + c * 90) & 255 for x in range(width) for c in range(channels))
            for y in range(height)]


write("rgb_4x3.png", png(4, 3, 8, 2, pattern(4, 3, 3)))
write("rgba_3x3.png", png(3, 3, 8, 6, pattern(3, 3, 4)))
write("grey16_3x2.png", png(3, 2, 16, 0, pattern(3, 2, 2)))
write("greyalpha_2x2.png", png(2, 2, 8, 4, pattern(2, 2, 2)))
write("grey1_9x2.png", png(9, 2, 1, 0, [b"\xa5\x80", b"\x5a\x00"]))
write("palette_trns_3x2.png", png(3, 2, 8, 3, [b"\0\1\2", b"\2\1\0"],
                                   chunk(b"PLTE", bytes(range(10, 19))) + chunk(b"tRNS", b"\0\x80")))
write("palette2_5x2.png", png(5, 2, 2, 3, [b"\x1b\x00", b"\xe4\x40"], chunk(b"PLTE", bytes(range(12)))))
write("interlaced_9x9.png", png(9, 9, 8, 2, pattern(9, 9, 3), interlace=1))


def bmp(width, height, bits, rows, extra=b"", compression=0, colours=0):
    pixels = b"".join(row + b"\0" * (-len(row) % 4) for row in rows)
    offset = 14 + 40 + len(extra)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(pixels), 3780, 3780, colours, 0)
    return b"BM" + struct.pack("<IIII", offset + len(pixels), 0, offset, 0)[:12] + info + extra + pixels


write("rgb24_3x2.bmp", bmp(3, 2, 24, pattern(3, 2, 3)))
write("topdown24_2x2.bmp", bmp(2, -2, 24, pattern(2, 2, 3)))
write("palette8_4x1.bmp", bmp(4, 1, 8, [b"\0\1\2\7"], bytes(range(12)), colours=3))
write("palette1_9x1.bmp", bmp(9, 1, 1, [b"\xa5\x80"], b"\0\0\0\0\xff\xff\xff\0"))
write("palette4_3x1.bmp", bmp(3, 1, 4, [b"\x21\x00"], bytes(range(64))))
write("bitfields565_2x1.bmp", bmp(2, 1, 16, [b"\xe0\x07\x00\xf8"], struct.pack("<III", 0xF800, 0x07E0, 0x1F), 3))
write("rle8_4x2.bmp", bmp(4, 2, 8, [b"\3\1\0\0\0\3\2\0\1\0\0\1"], bytes(range(12)), 1, 3))
write("rle4_5x2.bmp", bmp(5, 2, 4, [b"\2\x12\0\2\1\1\0\3\x21\0\0\1"], bytes(range(12)), 2, 3))
write("rgb32_2x1.bmp", bmp(2, 1, 32, [b"\1\2\3\4\5\6\7\x08"]))
core = b"BM" + struct.pack("<IHHI", 14 + 12 + 6 + 4, 0, 0, 14 + 12 + 6) + struct.pack("<IHHHH", 12, 2, 1, 1, 1)
write("core1_2x1.bmp", core + b"\1\2\3\4\5\6" + b"\x40\0\0\0")


def jpeg(name, width, height, channels, *options):
    header = (b"P6" if channels == 3 else b"P5") + b" %d %d 255\n" % (width, height)
    pixels = b"".join(pattern(width, height, channels))
    data = subprocess.run(["cjpeg", *options], input=header + pixels, stdout=subprocess.PIPE, check=True).stdout
    write(name, data)
    return data


jpeg("rgb_2x2.jpg", 2, 2, 3, "-quality", "90")
jpeg("rgb_17x9.jpg", 17, 9, 3, "-quality", "75")
jpeg("grey_8x5.jpg", 8, 5, 1)
jpeg("progressive_16x16.jpg", 16, 16, 3, "-progressive")
jpeg("restart_24x24.jpg", 24, 24, 3, "-restart", "1", "-quality", "50")
# The same picture with its JFIF APP0 segment replaced by an Exif APP1.
jfif = jpeg("source_for_exif.jpg", 8, 8, 3)
os.remove(os.path.join(out, "source_for_exif.jpg"))
app0_length = struct.unpack(">H", jfif[4:6])[0]
exif = b"Exif\0\0MM\0\x2a\0\0\0\x08\0\0"
write("exif_8x8.jpg", jfif[:2] + b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + jfif[4 + app0_length:])
