#!/usr/bin/env python3
"""Runs the settings app and checks what it printed.

    run_settings_app.py <app> <mode> <expected text>

Run it on a display of its own (private_display.py). Passes when the expected text appears
in the app's output (standard output and standard error together) before the app ends; the
app's whole output is printed when it fails.
"""
import os
import subprocess
import sys
import tempfile

DEADLINE = 120  # seconds for the app, on a loaded machine


def main() -> int:
    app, mode, expected = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data",
                   XDG_CACHE_HOME=f"{home}/cache")
        try:
            run = subprocess.run([app, mode], env=env, capture_output=True, timeout=DEADLINE)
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


if __name__ == "__main__":
    sys.exit(main())
