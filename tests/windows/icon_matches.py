"""Whether a window's _NET_WM_ICON (the output of `xprop -notype 32c _NET_WM_ICON`) holds the
32 px artwork pixel for pixel: the image of that size in the list the X server keeps, against
icons/32x32.png, the 32 px image of ravo.exe's icon group. Wine's own default icon, or any
other, does not match.

    icon_matches.py <xprop output> <png>
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))
from png_rgba import decode_png  # noqa: E402


def icons(values):
    """(width, height, ARGB pixels) of each image in a _NET_WM_ICON list."""
    while len(values) >= 2:
        width, height = values[0], values[1]
        yield width, height, values[2:2 + width * height]
        values = values[2 + width * height:]


def main(prop_file, png_file):
    text = pathlib.Path(prop_file).read_text()
    if "=" not in text:
        sys.exit(f"the window has no _NET_WM_ICON: {text.strip()}")
    values = [int(v) for v in text.split("=", 1)[1].replace(",", " ").split()]
    rgba = decode_png(pathlib.Path(png_file).read_bytes())
    expected = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
                for i in range(0, len(rgba), 4)]
    sizes = []
    for width, height, pixels in icons(values):
        sizes.append(f"{width}x{height}")
        if (width, height) == (32, 32):
            differing = sum(1 for a, b in zip(pixels, expected) if a != b)
            if differing:
                sys.exit(f"{differing} of 1024 pixels of the 32 px icon differ from {png_file}")
            return
    sys.exit(f"no 32 px image among the window's icons ({', '.join(sizes)})")


if __name__ == "__main__":
    main(*sys.argv[1:])
