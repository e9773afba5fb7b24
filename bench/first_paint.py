#!/usr/bin/python3
"""First paint and memory, seen from outside the programs, in interleaved rounds.

Usage (on an X display of its own, e.g. through dremin/tests/private_display.py):
    /usr/bin/python3 bench/first_paint.py [--build DIR] [--rounds N] [--before RAVO] [--out FILE]
                                          [--no-bus-address | --session-bus]
    /usr/bin/python3 bench/first_paint.py --print FILE     (the figures of a saved run)

Each round starts every program once, in an order rotated from round to round, so that load
from other work on the machine falls on all of them alike:
- ravo: the build's Ravo;
- ravo-probe: the same binary with its start-up switches neutralised
  (WEBKIT_DISABLE_COMPOSITING_MODE=0, GDK_GL empty, WEBKIT_DISABLE_DMABUF_RENDERER=0), i.e. as
  Ravo started before it set them;
- before: another Ravo binary (--before), e.g. one built from an earlier commit; --also
  NAME=RAVO adds more (e.g. a build with other optimisation flags);
- bare-default: the bare WebKitGTK program with WebKit's defaults;
- bare-dremin: the bare program with Dremin's two settings (no compositing, the document
  viewer's cache model).
Every program runs once with fresh XDG folders and once with warm ones (the folders of its
earlier warm runs).

First paint is the time from just before the program is started to the X server's damage
event after which the program's window holds more than one colour: the page's content, not
a blank view. It does not depend on the program's own clock. Private memory (Private_Clean +
Private_Dirty of /proc/<pid>/smaps_rollup) of the program and every process below it is read
SETTLE seconds after the first paint. /proc/loadavg is recorded with each round.
"""
import argparse
import json
import os
import pathlib
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, display as xdisplay
from Xlib.ext import damage

DEADLINE = 30.0
SETTLE = 1.5


def children_of(pid):
    """The pids below `pid`, found through /proc/*/stat."""
    parents = {}
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            parents[int(entry.name)] = int(stat.rsplit(")", 1)[1].split()[1])
    found, frontier = [], [pid]
    while frontier:
        current = frontier.pop()
        for child, parent in parents.items():
            if parent == current:
                found.append(child)
                frontier.append(child)
    return found


def private_kib(pids):
    total = 0
    for pid in pids:
        try:
            for line in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith(("Private_Clean:", "Private_Dirty:")):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def window_pid(disp, window):
    atom = disp.intern_atom("_NET_WM_PID")
    try:
        prop = window.get_full_property(atom, X.AnyPropertyType)
    except Exception:  # the window went away
        return None
    return int(prop.value[0]) if prop and len(prop.value) else None


def has_content(window):
    geometry = window.get_geometry()
    image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    return data != data[:4] * (len(data) // 4)


def measure(disp, argv, env):
    """Starts argv and returns (first paint in ms, private KiB of the process tree)."""
    root = disp.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    disp.sync()
    while disp.pending_events():
        disp.next_event()
    started = time.monotonic()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    deadline = started + DEADLINE
    watched = {}
    painted = None
    try:
        while painted is None:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise RuntimeError(f"no paint of {argv[0]} within {DEADLINE} s")
            if not disp.pending_events():
                select.select([disp.fileno()], [], [], min(remaining, 0.5))
                if process.poll() is not None:
                    raise RuntimeError(f"{argv[0]} ended: {process.stderr.read().decode()}")
            while disp.pending_events() and painted is None:
                event = disp.next_event()
                now = time.monotonic()
                if event.type == X.MapNotify and event.window.id not in watched:
                    if window_pid(disp, event.window) == process.pid:
                        watched[event.window.id] = event.window.damage_create(
                            damage.DamageReportNonEmpty)
                        if has_content(event.window):
                            painted = now
                elif event.type == disp.extension_event.DamageNotify:
                    if event.drawable.id in watched:
                        disp.damage_subtract(watched[event.drawable.id], 0, 0)
                        if has_content(event.drawable):
                            painted = now
        time.sleep(SETTLE)  # the page settles; this is what is measured, not a wait for it
        memory = private_kib([process.pid] + children_of(process.pid))
    finally:
        root.change_attributes(event_mask=0)
        process.terminate()
        try:
            process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return (painted - started) * 1000.0, memory


def summary(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "n": len(values)}


def report_of(names, results, loads):
    """Medians with min-max, and ratios of medians against the bare program."""
    report = {"rounds": len(loads), "loadavg": loads,
              "programs": {key: {"first_paint_ms": summary(value["paint"]),
                                 "private_kib": summary(value["private"]),
                                 "samples": value}
                           for key, value in results.items() if value["paint"]}}
    ratios = {}
    for folders in ("fresh", "warm"):
        for name in names:
            mine = results[f"{name}/{folders}"]
            for yardstick in ("bare-default", "bare-dremin", "ravo"):
                other = results[f"{yardstick}/{folders}"]
                if name == yardstick or (yardstick == "ravo" and name.startswith("bare")) or \
                        not mine["paint"] or not other["paint"]:
                    continue
                ratios[f"{name}/{folders} : {yardstick}"] = {
                    "first_paint": per_round(mine["paint"], other["paint"]),
                    "private": per_round(mine["private"], other["private"])}
    report["ratios"] = ratios
    return report


def per_round(mine, other):
    """The ratio within each round (both programs ran in it, side by side), then the median
    and min-max over the rounds."""
    return summary([a / b for a, b in zip(mine, other)])


def print_report(report):
    for key, value in report["programs"].items():
        p, m = value["first_paint_ms"], value["private_kib"]
        print(f"{key:22} first paint {p['median']:7.1f} ms ({p['min']:.1f}-{p['max']:.1f})"
              f"  private {m['median'] / 1024:6.1f} MiB ({m['min'] / 1024:.1f}-"
              f"{m['max'] / 1024:.1f})")
    for key, value in report["ratios"].items():
        p, m = value["first_paint"], value["private"]
        print(f"{key:40} first paint {p['median']:.2f}x ({p['min']:.2f}-{p['max']:.2f})"
              f"  private {m['median']:.2f}x ({m['min']:.2f}-{m['max']:.2f})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=pathlib.Path, default=pathlib.Path("build/release"))
    parser.add_argument("--rounds", type=int, default=16)
    parser.add_argument("--before", type=pathlib.Path)
    parser.add_argument("--also", action="append", default=[], metavar="NAME=RAVO",
                        help="another Ravo binary in every round, e.g. of another build type")
    parser.add_argument("--out", type=pathlib.Path)
    parser.add_argument("--no-bus-address", action="store_true",
                        help="start every program with no session bus address at all (as in a "
                             "container or a test run), not with one that leads nowhere")
    parser.add_argument("--session-bus", action="store_true",
                        help="start every program on a session bus of the run's own (a private "
                             "dbus-daemon), as on a desktop")
    parser.add_argument("--print", type=pathlib.Path, help="print the figures of a saved run")
    args = parser.parse_args()
    if args.print:
        print_report(json.loads(args.print.read_text()))
        return
    build = args.build.resolve()
    dist = str(build / "dist")
    programs = {
        "ravo": ([str(build / "src" / "ravo")], {}),
        "ravo-probe": ([str(build / "src" / "ravo")], {"WEBKIT_DISABLE_COMPOSITING_MODE": "0",
                                                        "GDK_GL": "",
                                                        "WEBKIT_DISABLE_DMABUF_RENDERER": "0"}),
        "bare-default": ([str(build / "bench" / "bare" / "bare"), dist], {}),
        "bare-dremin": ([str(build / "bench" / "bare" / "bare"), dist, "--hw=never",
                         "--cache=viewer"], {}),
    }
    if args.before:
        programs["before"] = ([str(args.before.resolve())], {})
    for also in args.also:
        name, _, path = also.partition("=")
        programs[name] = ([str(pathlib.Path(path).resolve())], {})
    names = list(programs)
    disp = xdisplay.Display()
    disp.damage_query_version()
    work = pathlib.Path(tempfile.mkdtemp(prefix="first-paint-"))
    base_env = dict(os.environ)
    base_env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
    base_env.pop("GDK_GL", None)
    base_env.pop("WEBKIT_DISABLE_DMABUF_RENDERER", None)
    # No session bus: every start is an application of its own. An address that leads nowhere
    # fails at once; with none at all (--no-bus-address) each library that wants the bus
    # searches for it, as it does where no bus runs (a fresh runtime folder has no bus socket).
    # With --session-bus every start finds a bus that answers, and Ravo registers its name.
    bus = None
    if args.session_bus:
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                "--address=unix:tmpdir=/tmp", "--print-address=1"],
                               stdout=subprocess.PIPE, text=True)
        base_env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    elif args.no_bus_address:
        base_env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    else:
        base_env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + str(work / "no-bus")
    results = {f"{name}/{folders}": {"paint": [], "private": []}
               for name in names for folders in ("fresh", "warm")}
    loads = []
    try:
        for round_index in range(args.rounds):
            loads.append(pathlib.Path("/proc/loadavg").read_text().split()[:3])
            order = names[round_index % len(names):] + names[:round_index % len(names)]
            for folders in ("fresh", "warm"):
                for name in order:
                    argv, extra = programs[name]
                    home = (work / "warm" / name) if folders == "warm" else \
                        pathlib.Path(tempfile.mkdtemp(dir=work))
                    env = dict(base_env, **extra)
                    for var, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                                     ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")):
                        (home / sub).mkdir(parents=True, exist_ok=True, mode=0o700)
                        env[var] = str(home / sub)
                    paint, memory = measure(disp, argv, env)
                    results[f"{name}/{folders}"]["paint"].append(paint)
                    results[f"{name}/{folders}"]["private"].append(memory)
                    if folders == "fresh":
                        shutil.rmtree(home, ignore_errors=True)
            print(f"round {round_index + 1}/{args.rounds} load {' '.join(loads[-1])}",
                  file=sys.stderr, flush=True)
            # Written after every round, so a run cut short keeps what it measured.
            if args.out:
                args.out.write_text(json.dumps(report_of(names, results, loads), indent=1))
    finally:
        if bus is not None:
            bus.terminate()
            bus.wait()
        shutil.rmtree(work, ignore_errors=True)
    print_report(report_of(names, results, loads))


if __name__ == "__main__":
    main()
