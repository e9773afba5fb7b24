#!/usr/bin/env python3
"""Finishes a PE image after GNU ld has written it: pe_patch.py <image>

ld marks every image it strips with the COFF "line numbers / local symbols / debug info
stripped" characteristics and offers no option to leave them out. This clears exactly those
three flags and then writes the image checksum (which ld leaves at 0) so that it matches the
final bytes. Everything else is left as it is.
"""

import struct
import sys

STRIPPED_FLAGS = 0x0004 | 0x0008 | 0x0200  # LINE_NUMS, LOCAL_SYMS, DEBUG_STRIPPED


def checksum(image, checksum_offset):
    """The PE image checksum: a 16-bit one's-complement sum of the file plus its length."""
    data = bytearray(image)
    data[checksum_offset:checksum_offset + 4] = b"\0\0\0\0"
    if len(data) % 2:
        data.append(0)
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return (total & 0xFFFF) + len(image)


def patch(path):
    with open(path, "rb") as f:
        image = bytearray(f.read())
    if image[:2] != b"MZ":
        raise SystemExit(f"{path}: not an MZ image")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise SystemExit(f"{path}: no PE signature")
    characteristics_offset = pe + 4 + 18
    optional_header = pe + 24
    if struct.unpack_from("<H", image, optional_header)[0] not in (0x10B, 0x20B):
        raise SystemExit(f"{path}: unknown optional header")
    checksum_offset = optional_header + 64  # same place in PE32 and PE32+

    (characteristics,) = struct.unpack_from("<H", image, characteristics_offset)
    struct.pack_into("<H", image, characteristics_offset, characteristics & ~STRIPPED_FLAGS)
    struct.pack_into("<I", image, checksum_offset, checksum(image, checksum_offset))
    with open(path, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    patch(sys.argv[1])
