#!/usr/bin/env python3
"""Runs a command on an X display of its own, which ends with the command.

    private_display.py <command> [arguments...]

Tests that move the pointer, need the keyboard focus or look up windows must not share a
display with another test's app: a window mapped or destroyed by another app takes the hover
away, and a window search can trip over a window that vanishes while it is read. The display
is webdriver_harness.private_display(); the server's own messages are printed only when it
fails to start.
"""
import os
import subprocess
import sys

from webdriver_harness import HarnessError, display_environment, private_display


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with private_display() as display:
            return subprocess.run(sys.argv[1:],
                                  env=display_environment(os.environ, display)).returncode
    except HarnessError as error:
        print(f"private_display: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
