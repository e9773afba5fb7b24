#!/usr/bin/env python3
"""Renders icons/icon.svg into every icon file the application ships.

    generate.py            rewrite the files next to this script
    generate.py --check    exit 1 if any file differs from what would be written

Needs rsvg-convert (Debian librsvg2-bin) and Pillow (python3-pil). The output is committed,
so a build never needs either tool; this script is how the files were made.

Outputs:
  16x16.png 24x24.png 32x32.png 48x48.png 64x64.png 256x256.png
      the six images of the Windows icon group (src/ravo.rc), also the hicolor icons
  128x128.png 128x128@2x.png   packaging icons
  icon.ico                     the same six images as an icon file, in group order
  icon.icns                    PNG-based Apple icon file

Every PNG is written by this script itself: signature, IHDR, IDAT, IEND and nothing else,
RGBA 8-bit, not interlaced, so no ancillary chunk of the renderer survives. The executable's
icon group declares a fixed byte count for each of its six images; the encoder meets it
exactly by storing the tail of the image data uncompressed (see encode_exact).
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "icon.svg")

# The icon group's images: (size in pixels, byte count of the PNG file), in group order.
GROUP_IMAGES = [(32, 2319), (16, 884), (24, 1576), (48, 3981), (64, 5711), (256, 23137)]


def render(size):
    """RGBA bytes of the artwork at size x size pixels, rows top to bottom."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "render.png")
        subprocess.run(["rsvg-convert", "--width", str(size), "--height", str(size),
                        "--format", "png", "--output", out, SOURCE], check=True)
        with Image.open(out) as image:
            rgba = image.convert("RGBA")
            if rgba.size != (size, size):
                raise SystemExit(f"rsvg-convert gave {rgba.size} for {size} px")
            return rgba.tobytes()


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rgba, size, kind):
    """The scan lines with PNG filter `kind` (0-4) applied to every row."""
    stride = size * 4
    out = bytearray()
    previous = bytes(stride)
    for y in range(size):
        row = rgba[y * stride:(y + 1) * stride]
        out.append(kind)
        for x in range(stride):
            left = row[x - 4] if x >= 4 else 0
            up = previous[x]
            up_left = previous[x - 4] if x >= 4 else 0
            predictor = (0, left, up, (left + up) // 2, paeth(left, up, up_left))[kind]
            out.append((row[x] - predictor) & 0xFF)
        previous = row
    return bytes(out)


def best_filtered(rgba, size):
    """The filtered scan lines that compress smallest, trying each filter for all rows."""
    candidates = [filter_rows(rgba, size, kind) for kind in range(5)]
    return min(candidates, key=lambda data: len(zlib.compress(data, 9)))


def zlib_exact(data, target):
    """A zlib stream of `data` that is exactly `target` bytes long.

    The first `split` bytes are deflated (ending on a sync flush, so the stream is byte
    aligned), the rest follows as one final stored block. Moving the split point changes the
    length in small steps; where a step skips the target, another compression level has
    different steps.
    """
    lowest = max(0, len(data) - 65535)  # a stored block holds at most 65535 bytes

    def stream(level, split):
        compressor = zlib.compressobj(level)
        head = compressor.compress(data[:split]) + compressor.flush(zlib.Z_SYNC_FLUSH)
        tail = data[split:]
        stored = b"\x01" + struct.pack("<HH", len(tail), 0xFFFF ^ len(tail)) + tail
        return head + stored + struct.pack(">I", zlib.adler32(data))

    for level in range(9, 0, -1):
        if len(stream(level, len(data))) > target:
            continue
        # The length falls (roughly) as the split point rises; bisect to the crossing, then
        # look around it for the exact length.
        low, high = lowest, len(data)
        while high - low > 1:
            middle = (low + high) // 2
            if len(stream(level, middle)) > target:
                low = middle
            else:
                high = middle
        for distance in range(512):
            for split in (high - distance, high + distance):
                if lowest <= split <= len(data) and len(stream(level, split)) == target:
                    return stream(level, split)
    raise SystemExit(f"no encoding of the image is exactly {target} bytes")


def chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body
            + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))


def png(size, idat):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


PNG_OVERHEAD = 8 + 25 + 12 + 12  # signature, IHDR, IDAT framing, IEND


def encode(size, exact_bytes=None):
    scan_lines = best_filtered(render(size), size)
    if exact_bytes is None:
        return png(size, zlib.compress(scan_lines, 9))
    return png(size, zlib_exact(scan_lines, exact_bytes - PNG_OVERHEAD))


def ico(images):
    """An icon file holding PNG images [(size, bytes)] in the given order."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        dimension = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        data += image
    return header + entries + data


def icns(images):
    """An Apple icon file from [(type code, PNG bytes)]."""
    body = b"".join(code + struct.pack(">I", 8 + len(image)) + image for code, image in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def build():
    files = {}
    group = []
    for size, exact in GROUP_IMAGES:
        image = encode(size, exact)
        assert len(image) == exact
        files[f"{size}x{size}.png"] = image
        group.append((size, image))
    files["128x128.png"] = encode(128)
    files["128x128@2x.png"] = encode(256)
    files["icon.ico"] = ico(group)
    files["icon.icns"] = icns([
        (b"icp4", files["16x16.png"]),
        (b"icp5", files["32x32.png"]),
        (b"icp6", files["64x64.png"]),
        (b"ic07", files["128x128.png"]),
        (b"ic08", files["256x256.png"]),
        (b"ic09", encode(512)),
    ])
    return files


def main():
    check = sys.argv[1:] == ["--check"]
    stale = []
    for name, data in build().items():
        path = os.path.join(HERE, name)
        if check:
            try:
                with open(path, "rb") as existing:
                    if existing.read() != data:
                        stale.append(name)
            except FileNotFoundError:
                stale.append(name)
        else:
            with open(path, "wb") as out:
                out.write(data)
            print(f"{name}: {len(data)} bytes")
    if stale:
        print("out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
