#!/usr/bin/env python3
"""Runs the settings app on an X display of its own and checks what it printed.

    run_settings_app.py <app> <mode> <expected text>

Passes when the expected text appears in the app's output (standard output and standard
error together) before the app ends; the app's whole output is printed when it fails.
"""
import os
import subprocess
import sys
import tempfile

DEADLINE = 120  # seconds for the server to start and for the app, on a loaded machine


def main() -> int:
    app, mode, expected = sys.argv[1:4]
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            number = pipe.readline().decode().strip()
        if not number:
            print("run_settings_app: Xvfb did not start", file=sys.stderr)
            return 1
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, DISPLAY=f":{number}", HOME=home,
                       XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache")
            env.pop("WAYLAND_DISPLAY", None)
            try:
                run = subprocess.run([app, mode], env=env, capture_output=True,
                                     timeout=DEADLINE)
            except subprocess.TimeoutExpired as ended:
                print(f"run_settings_app: no end within {DEADLINE} s", file=sys.stderr)
                sys.stderr.write((ended.stdout or b"").decode(errors="replace"))
                sys.stderr.write((ended.stderr or b"").decode(errors="replace"))
                return 1
        output = run.stdout.decode(errors="replace") + run.stderr.decode(errors="replace")
        if expected not in output:
            print(f"run_settings_app: expected {expected!r}; the app (exit {run.returncode})"
                  f" wrote:\n{output}", file=sys.stderr)
            return 1
        return 0
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
