#!/usr/bin/python3
"""What one large call costs in memory: the peak of the app's process and of its web process
while the page sends `greet` a name of N characters and gets the greeting back.

Usage (Debian's python3, with selenium):
    /usr/bin/python3 bench/call_memory.py --build build/release [--mib 64] [--runs 3]

Each case runs in a fresh app (peaks only grow): once the page is idle, VmHWM of the app and of
its WebKitWebProcess is read, the page makes the call, and VmHWM is read again; the growth of
each is divided by the call's size (N characters of ASCII, so N bytes as UTF-8). Cases: the name
as the only argument (the call travels as values) and beside an array (it travels as JSON text).
"""
import argparse
import pathlib
import re
import statistics
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from run_bench import SETTLE_SECONDS, descendants, private_display, session, wait_until  # noqa: E402

CASES = {
    "values": ("greet", "({name: 'a'.repeat(arguments[0])})"),
    "text": ("greet", "({name: 'a'.repeat(arguments[0]), list: [1]})"),
    # The call alone: a command that reads its arguments and answers something short.
    "values, short reply": ("plugin:app|version", "({pad: 'a'.repeat(arguments[0])})"),
}
CALL = """
    const done = arguments[arguments.length - 1];
    const args = %s;
    window.__DREMIN_INTERNALS__.invoke("%s", args).then(
        (value) => done(["ok", value.length]), (error) => done(["error", String(error)]));
"""


def peak_kib(pid):
    status = pathlib.Path(f"/proc/{pid}/status").read_text()
    return int(re.search(r"^VmHWM:\s+(\d+) kB", status, re.M).group(1))


def web_process(pid):
    for member in descendants(pid):
        if pathlib.Path(f"/proc/{member}/comm").read_text().strip().startswith("WebKitWebProces"):
            return member
    raise RuntimeError("no web process")


def run_case(binary, display, work, case, size):
    with session(binary, [], "Talvenor Ravo", display, work, case.replace(" ", "_").replace(",", ""),
                 script_timeout=600) as (driver, run_dir):
        wait_until(lambda: driver.execute_script("return document.readyState") == "complete",
                   "the page")
        time.sleep(SETTLE_SECONDS)  # the page and the engine idle before the first reading
        pid = int((run_dir / "pid").read_text())
        web = web_process(pid)
        before = peak_kib(pid), peak_kib(web)
        started = time.monotonic()
        command, args = CASES[case]
        outcome = driver.execute_async_script(CALL % (args, command), size)
        seconds = time.monotonic() - started
        if outcome[0] != "ok":
            raise RuntimeError(f"{case}: {outcome}")
        after = peak_kib(pid), peak_kib(web)
        return {"app": (after[0] - before[0]) * 1024 / size,
                "web": (after[1] - before[1]) * 1024 / size, "seconds": seconds}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, type=pathlib.Path)
    parser.add_argument("--mib", type=int, default=64)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    binary = (options.build / "src" / "ravo").resolve()
    size = options.mib << 20
    with private_display() as display:
        with tempfile.TemporaryDirectory() as work:
            for case in CASES:
                samples = [run_case(binary, display, work, case, size) for _ in range(options.runs)]
                figures = {key: statistics.median(s[key] for s in samples) for key in samples[0]}
                print(f"{case:20} {options.mib} MiB: app peak +{figures['app']:.2f}x, web process "
                      f"peak +{figures['web']:.2f}x, {figures['seconds']:.2f} s (median of "
                      f"{options.runs})")


if __name__ == "__main__":
    main()
