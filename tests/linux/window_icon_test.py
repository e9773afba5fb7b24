#!/usr/bin/env python3
"""The Linux window's icon is the application's 32 px artwork: starts ravo on $DISPLAY, reads
the window's _NET_WM_ICON back with xprop and compares it with icons/32x32.png.

    window_icon_test.py <ravo binary> <icons dir>
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "windows"))
from make_fixtures import decode_png  # noqa: E402  (the tests' own PNG decoder)


def main():
    ravo, icons = sys.argv[1:3]
    process = subprocess.Popen([ravo], stderr=subprocess.DEVNULL)
    try:
        found = subprocess.run(["xdotool", "search", "--all", "--sync", "--onlyvisible", "--pid",
                                str(process.pid), "--name", "^Talvenor ravo$"], capture_output=True, text=True, timeout=60)
        window = found.stdout.split()[0]
        prop = subprocess.run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"],
                              capture_output=True, text=True, check=True).stdout
    finally:
        process.terminate()
        process.wait()
    values = [int(v) for v in prop.split("=", 1)[1].replace(",", " ").split()]
    if values[:2] != [32, 32]:
        print(f"icon size {values[:2]}, expected [32, 32]")
        return 1
    with open(os.path.join(icons, "32x32.png"), "rb") as f:
        rgba = decode_png(f.read())
    expected = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
                for i in range(0, len(rgba), 4)]
    if values[2:2 + 1024] != expected:
        differing = sum(1 for a, b in zip(values[2:], expected) if a != b)
        print(f"{differing} of 1024 icon pixels differ from icons/32x32.png")
        return 1
    print("ok: the window's icon is icons/32x32.png")
    return 0


if __name__ == "__main__":
    sys.exit(main())
