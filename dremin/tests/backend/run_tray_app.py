#!/usr/bin/env python3
"""Runs the tray app on a private session bus, first without a tray host, then with one.

    run_tray_app.py <app>

Run it on a display of its own (private_display.py). Without a tray host the page's icon is
refused with a clear text. With the tray host stand-in (tray_host.py) on the bus, the icon's
properties and menu reach the host as the page made them, the host's clicks reach the page as
events, a changed tooltip reaches the host, and the icon taken out goes from the bus. Exits 77
(skipped) without dbus-daemon or Python's GI. Prints the app's output and its standard error
when anything is not as expected.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from run_desktop_app import DEADLINE, SKIPPED, Failed, Lines, expect, step

HERE = os.path.dirname(os.path.abspath(__file__))
NO_HOST = ("no tray on this desktop: nothing on the session bus is "
           "org.kde.StatusNotifierWatcher to show tray icons")


def host_line(lines: Lines, prefix: str):
    return json.loads(lines.next_matching(prefix))


def run_app(app: str, env: dict, stderr, processes: list) -> Lines:
    application = subprocess.Popen([app], env=env, stdout=subprocess.PIPE, stderr=stderr)
    processes.append(application)
    return Lines(application)


def run(app: str, work: str) -> int:
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                            "--print-address=1"], stdout=subprocess.PIPE)
    processes = [bus]
    app_stderr = open(os.path.join(work, "app.stderr"), "w+b")  # noqa: SIM115
    all_lines = {}
    try:
        address = Lines(bus).next_matching("")
        env = dict(os.environ, HOME=work, XDG_DATA_HOME=f"{work}/data",
                   XDG_CACHE_HOME=f"{work}/cache", XDG_CONFIG_HOME=f"{work}/config",
                   XDG_RUNTIME_DIR=work, DBUS_SESSION_BUS_ADDRESS=address, NO_AT_BRIDGE="1",
                   GTK_USE_PORTAL="0")

        alone = all_lines["the app without a host"] = run_app(
            app, dict(env, TRAY_HOST="0"), app_stderr, processes)
        expect("an icon without a host", step(alone, "new"), {"error": NO_HOST})
        step(alone, "done")
        expect("the app's exit status", processes[-1].wait(timeout=DEADLINE), 0)

        host = subprocess.Popen([sys.executable, os.path.join(HERE, "tray_host.py")], env=env,
                                stdout=subprocess.PIPE)
        processes.append(host)
        host_lines = all_lines["the tray host"] = Lines(host)
        host_lines.next_matching("ready")
        hosted = all_lines["the app with a host"] = run_app(
            app, dict(env, TRAY_HOST="1"), app_stderr, processes)
        application = processes[-1]

        expect("the first icon", step(hosted, "new"), {"ok": "ravo"})
        host_lines.next_matching("registered: 1")
        expect("what the host read", host_line(host_lines, "item: "), {
            "number": 1, "category": "ApplicationStatus", "status": "Active", "title": "Ravo",
            "tooltip": "Ravo ✓", "pixmaps": [[2, 1, [255, 255, 0, 0, 128, 0, 255, 0]]],
            "itemIsMenu": True, "menu": "/MenuBar", "id": True})
        expect("the menu the host read", host_line(host_lines, "menu: "),
               ["", [["Open__it"], ["separator"], ["Wrap", 1]]])
        expect("the left click", step(hosted, "tray event"),
               {"id": "ravo", "rid": 6, "type": "Click", "button": "Left",
                "position": {"x": 5, "y": 6}})
        expect("the right click", step(hosted, "tray event"),
               {"id": "ravo", "rid": 6, "type": "Click", "button": "Right",
                "position": {"x": 7, "y": 8}})
        expect("the menu's item", step(hosted, "menu event"), "open")
        expect("the tooltip's change", step(hosted, "tooltip"), {"ok": None})
        expect("the tooltip the host read again", host_lines.next_matching("tooltip: "), "busy")
        expect("the check item", step(hosted, "menu event"), "wrap")
        expect("the icon taken out", step(hosted, "removed"), {"ok": True})
        host_lines.next_matching("gone: 1")
        expect("the second icon", step(hosted, "second"), {"ok": "second"})
        host_lines.next_matching("registered: 2")
        expect("what the host read of it", host_line(host_lines, "item: ")["title"], "Second")
        expect("the click on it", step(hosted, "tray event")["id"], "second")
        step(hosted, "done")
        expect("the app's exit status", application.wait(timeout=DEADLINE), 0)
        return 0
    except (Failed, subprocess.TimeoutExpired) as failure:
        print(f"run_tray_app: {failure}", file=sys.stderr)
        for process in processes:
            process.kill()
            process.wait()
        for name, lines in all_lines.items():
            print(f"{name}'s output:\n" + "\n".join(lines.seen), file=sys.stderr)
        app_stderr.seek(0)
        print("the app's stderr:\n" + app_stderr.read().decode(errors="replace"), file=sys.stderr)
        return 1
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.terminate()
                process.wait(timeout=DEADLINE)
        app_stderr.close()


def main() -> int:
    app = sys.argv[1]
    missing = [tool for tool in ("dbus-daemon",) if shutil.which(tool) is None]
    try:
        import gi  # noqa: F401
    except ImportError:
        missing.append("python3-gi")
    if missing:
        print(f"run_tray_app: skipped: {', '.join(missing)} not installed")
        return SKIPPED
    with tempfile.TemporaryDirectory() as work:
        return run(app, work)


if __name__ == "__main__":
    sys.exit(main())
