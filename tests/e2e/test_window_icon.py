"""The Linux window's icon is the application's 32 px artwork: the window's _NET_WM_ICON, read
back from the X server, is icons/32x32.png."""
import os
import pathlib
import subprocess

from conftest import DEADLINE, find_window, keep_log, ravo_binary
from png_rgba import decode_png

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_the_window_icon_is_the_32_px_artwork(request, tmp_path, xdg_home):
    log = tmp_path / "stderr.log"
    keep_log(request.node, "the app's stderr", log)
    with open(log, "wb") as stderr:
        process = subprocess.Popen([ravo_binary()], env=dict(os.environ, **xdg_home),
                                   stderr=stderr)
    try:
        window = find_window(process.pid)
        prop = subprocess.run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"],
                              capture_output=True, text=True, check=True,
                              timeout=DEADLINE).stdout
    finally:
        process.terminate()
        process.wait(timeout=DEADLINE)
    values = [int(v) for v in prop.split("=", 1)[1].replace(",", " ").split()]
    assert values[:2] == [32, 32]
    rgba = decode_png((ROOT / "icons" / "32x32.png").read_bytes())
    expected = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
                for i in range(0, len(rgba), 4)]
    differing = sum(1 for a, b in zip(values[2:], expected) if a != b)
    assert values[2:2 + 1024] == expected, f"{differing} of 1024 icon pixels differ"
