#!/usr/bin/env python3
"""Runs a command on an X display of its own, which ends with the command.

    private_display.py <command> [arguments...]

Tests that move the pointer, need the keyboard focus or look up windows must not share a
display with another test's app: a window mapped or destroyed by another app takes the hover
away, and a window search can trip over a window that vanishes while it is read. The server
chooses a free display number itself (-displayfd), so tests started at the same moment never
race for one. The server's own messages are printed only when it fails to start.
"""
import os
import subprocess
import sys
import tempfile

START_DEADLINE = 60  # seconds for the server to report its display on a loaded machine


def read_display_number(fd: int) -> str:
    """Reads the number the server writes once it accepts connections; '' if it ended first."""
    text = b""
    with os.fdopen(fd, "rb", buffering=0) as pipe:
        while not text.endswith(b"\n"):
            chunk = pipe.read(64)
            if not chunk:  # the server closed its end: it did not start
                break
            text += chunk
    return text.decode().strip()


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    read_end, write_end = os.pipe()
    with tempfile.TemporaryFile() as server_log:
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=server_log)
        os.close(write_end)
        try:
            number = read_display_number(read_end)
            if not number:
                xvfb.wait(timeout=START_DEADLINE)
                server_log.seek(0)
                sys.stderr.write(server_log.read().decode(errors="replace"))
                print(f"private_display: Xvfb did not start (exit {xvfb.returncode})",
                      file=sys.stderr)
                return 1
            env = dict(os.environ, DISPLAY=f":{number}")
            env.pop("WAYLAND_DISPLAY", None)
            env.pop("XAUTHORITY", None)
            return subprocess.run(sys.argv[1:], env=env).returncode
        finally:
            xvfb.terminate()
            try:
                xvfb.wait(timeout=START_DEADLINE)
            except subprocess.TimeoutExpired:
                xvfb.kill()
                xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
