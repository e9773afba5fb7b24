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
import sys

from private_session import DEADLINE, Lines, Session, expect, main_of, step

HERE = os.path.dirname(os.path.abspath(__file__))
NO_HOST = ("no tray on this desktop: nothing on the session bus is "
           "org.kde.StatusNotifierWatcher to show tray icons")


def host_line(lines: Lines, prefix: str):
    return json.loads(lines.next_matching(prefix))


def run(app: str, work: str) -> int:
    session = Session("run_tray_app", work)

    def check():
        env = session.env
        alone = session.start("the app without a host's output", [app],
                              dict(env, TRAY_HOST="0"), app=True)
        expect("an icon without a host", step(alone, "new"), {"error": NO_HOST})
        step(alone, "done")
        expect("the app's exit status", alone.process.wait(timeout=DEADLINE), 0)

        host_lines = session.start("the tray host's output",
                                   [sys.executable, os.path.join(HERE, "tray_host.py")], env)
        host_lines.next_matching("ready")
        hosted = session.start("the app with a host's output", [app],
                               dict(env, TRAY_HOST="1"), app=True)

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
        expect("the app's exit status", hosted.process.wait(timeout=DEADLINE), 0)

    return session.finish(check)


def main() -> int:
    return main_of("run_tray_app", ("dbus-daemon",), run)


if __name__ == "__main__":
    sys.exit(main())
