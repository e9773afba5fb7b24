#!/usr/bin/env python3
"""Writes the resource fixtures of the Win32 tests into <output dir>:

    make_fixtures.py <icons dir> <output dir>

  mask_alpha.ico    32x32, 32 bits per pixel with alpha 0 everywhere; its mask makes the left
                    half transparent, the right half is opaque red-green-blue (200, 100, 50)
  monochrome.ico    32x32, 1 bit per pixel
  expected_32.rgba  icons/32x32.png decoded to RGBA, what the executable's group must give
"""

import struct
import sys
import zlib

SIZE = 32


def ico(bitmap, bit_count):
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 2 if bit_count == 1 else 0, 0, 1, bit_count,
                        len(bitmap), 6 + 16)
    return header + entry + bitmap


def info_header(bit_count, image_bytes):
    # An icon's bitmap header states twice the height: colour rows, then mask rows.
    return struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, bit_count, 0, image_bytes, 0, 0,
                       0, 0)


def mask_rows(transparent):
    """1-bit AND mask rows, bottom-up, each padded to 32 bits."""
    rows = b""
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            if transparent(x, y):
                bits |= 1 << (SIZE - 1 - x)
        rows += struct.pack(">I", bits)
    return rows


def mask_alpha_icon():
    colour = b""
    for _ in range(SIZE):  # bottom-up; every row is the same
        colour += b"".join(b"\0\0\0\0" if x < SIZE // 2 else bytes([50, 100, 200, 0])
                           for x in range(SIZE))
    mask = mask_rows(lambda x, y: x < SIZE // 2)
    return ico(info_header(32, len(colour) + len(mask)) + colour + mask, 32)


def monochrome_icon():
    palette = b"\0\0\0\0" + b"\xff\xff\xff\0"
    xor = b"".join(struct.pack(">I", 0xAAAAAAAA if y % 2 else 0x55555555) for y in range(SIZE))
    mask = mask_rows(lambda x, y: False)
    return ico(info_header(1, len(xor) + len(mask)) + palette + xor + mask, 1)


def decode_png(data):
    """RGBA bytes of a non-interlaced 8-bit RGBA PNG."""
    offset, idat, width = 8, b"", 0
    while offset < len(data):
        length, kind = struct.unpack_from(">I4s", data, offset)
        body = data[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 6, 0)
        elif kind == b"IDAT":
            idat += body
        offset += 12 + length
    raw, stride, out, previous = zlib.decompress(idat), width * 4, bytearray(), bytes(width * 4)
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = row[x - 4] if x >= 4 else 0
            b = previous[x]
            c = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                row[x] = (row[x] + a) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + b) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        out += row
        previous = row
    return bytes(out)


def main():
    icons, output = sys.argv[1:3]
    with open(f"{icons}/32x32.png", "rb") as f:
        expected = decode_png(f.read())
    for name, data in (("mask_alpha.ico", mask_alpha_icon()), ("monochrome.ico", monochrome_icon()),
                       ("expected_32.rgba", expected)):
        with open(f"{output}/{name}", "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
