#!/usr/bin/env python3
"""Runs the native menu app, presses its menu item's accelerator once it says the menu is shown,
and checks what it printed.

    run_native_menu_app.py <app>

Run it on a display of its own (private_display.py). Passes when the app prints
"native menu: all right" before it ends; its whole output is printed when it fails.
"""
import os
import subprocess
import sys
import tempfile
import threading
import time

DEADLINE = 120  # seconds for the app, on a loaded machine


def main() -> int:
    app = sys.argv[1]
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data",
                   XDG_CACHE_HOME=f"{home}/cache")
        with tempfile.TemporaryFile() as errors:
            process = subprocess.Popen([app], env=env, stdout=subprocess.PIPE, stderr=errors)
            lines = []
            shown = threading.Event()

            def read():
                for raw in process.stdout:
                    lines.append(raw.decode(errors="replace"))
                    if raw.startswith(b"menu shown"):
                        shown.set()

            reader = threading.Thread(target=read, daemon=True)
            reader.start()
            deadline = time.monotonic() + DEADLINE
            ok = shown.wait(DEADLINE)
            if ok:
                found = subprocess.run(
                    ["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(process.pid),
                     "--name", "^native menu$"],
                    capture_output=True, text=True, timeout=max(1, deadline - time.monotonic()))
                window = found.stdout.split()[0]
                subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "ctrl+shift+k"],
                               check=True)
            try:
                process.wait(timeout=max(1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                lines.append(f"run_native_menu_app: no end within {DEADLINE} s\n")
            reader.join()
            errors.seek(0)
            output = "".join(lines) + errors.read().decode(errors="replace")
    if "native menu: all right" not in output:
        print(f"run_native_menu_app: the app (exit {process.returncode}) wrote:\n{output}",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
