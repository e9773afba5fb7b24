"""Type-checks TypeScript (and checked JavaScript) files with Debian's tsc (node-typescript):
strict, no output. Exits 77, which the test reports as skipped, where tsc is not installed.

    check_types.py <file.d.ts | file.ts | file.js>...
"""
import shutil
import subprocess
import sys

SKIPPED = 77
DEADLINE = 300  # seconds; tsc reads the DOM's declarations, which takes a loaded machine a while


def main(files):
    tsc = shutil.which("tsc")
    if tsc is None:
        print("skipped: tsc is not installed (Debian package node-typescript)")
        return SKIPPED
    command = [tsc, "--noEmit", "--strict", "--allowJs", "--checkJs", "--target", "es2020",
               "--lib", "es2020,dom", *files]
    checked = subprocess.run(command, capture_output=True, text=True, timeout=DEADLINE)
    if checked.returncode != 0:
        print(" ".join(command))
        print(checked.stdout + checked.stderr)
    return checked.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
