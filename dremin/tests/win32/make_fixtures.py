#!/usr/bin/env python3
"""Writes the resource fixtures of the Win32 tests into <output dir>:

    make_fixtures.py <output dir>

  test_icon.ico     the tests' own application icon: PNG images of 32 and 16 pixels, each a
                    colour ramp whose alpha varies from pixel to pixel (32 px first, as the
                    icon groups of real executables have it)
  expected_32.rgba  the 32-pixel image as RGBA, what the executable's group must give
  mask_alpha.ico    32x32, 32 bits per pixel with alpha 0 everywhere; its mask makes the left
                    half transparent, the right half is opaque red-green-blue (200, 100, 50)
  monochrome.ico    32x32, 1 bit per pixel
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


def ramp_rgba(size):
    """RGBA rows, top to bottom: red grows to the right, green downwards, alpha along both."""
    out = bytearray()
    for y in range(size):
        for x in range(size):
            out += bytes([x * 255 // (size - 1), y * 255 // (size - 1), 128,
                          16 + (x + y) * 239 // (2 * (size - 1))])
    return bytes(out)


def png(rgba, size):
    """A PNG of exactly the chunks IHDR, IDAT and IEND: 8-bit RGBA, not interlaced."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    stride = size * 4
    raw = b"".join(b"\0" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def png_icon(sizes):
    images = [png(ramp_rgba(size), size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main():
    output = sys.argv[1]
    for name, data in (("test_icon.ico", png_icon([32, 16])), ("expected_32.rgba", ramp_rgba(32)),
                       ("mask_alpha.ico", mask_alpha_icon()), ("monochrome.ico", monochrome_icon())):
        with open(f"{output}/{name}", "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
