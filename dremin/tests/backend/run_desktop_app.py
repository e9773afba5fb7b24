#!/usr/bin/env python3
"""Runs the desktop app on a private session bus and answers its page's dialogs.

    run_desktop_app.py <app>

Run it on a display of its own (private_display.py). A private dbus-daemon carries a
notification server stand-in (notification_server.py); the app's page writes and reads the
clipboard (which xclip, where installed, reads from outside too), sends a notification, and
opens a confirmation, an open and a save dialog, which this driver finds by title with xdotool
and answers with the keyboard. Exits 77 (skipped) without xdotool, dbus-daemon or Python's GI.
Prints the app's output and its standard error when anything is not as expected.
"""
import json
import os
import shutil
import subprocess
import sys

from private_session import DEADLINE, Failed, Lines, Session, expect, main_of, step

# Attempts at typing a path into a file chooser, and how long each waits for the answer.
ATTEMPTS = 5
ATTEMPT_DEADLINE = 12
HERE = os.path.dirname(os.path.abspath(__file__))
TEXT = "Chào clipboard ✓ \"quoted\""


def xdotool(*args: str) -> str:
    run = subprocess.run(["xdotool", *args], capture_output=True, timeout=DEADLINE, check=False)
    if run.returncode != 0:
        raise Failed(f"xdotool {' '.join(args)} failed: {run.stderr.decode(errors='replace')}")
    return run.stdout.decode().strip()


def answer_dialog(title: str, *keys):
    """Waits for the window titled `title`, focuses it and sends it `keys` (xdotool commands)."""
    window = xdotool("search", "--sync", "--onlyvisible", "--name", f"^{title}$").split()[0]
    xdotool("windowfocus", "--sync", window)
    for command in keys:
        xdotool(*command)


def choose_in_file_chooser(app_lines: Lines, title: str, path: str):
    """Types `path` into the chooser's location entry and accepts it, until the page reports.

    Keys that reach the chooser while it is still reading its first folder are lost, and
    nothing tells when it is done; so the path is typed again while the dialog stays open.
    """
    for _attempt in range(ATTEMPTS):
        answer_dialog(title, ("key", "--clearmodifiers", "ctrl+l"),
                      ("type", "--delay", "20", path), ("key", "--clearmodifiers", "Return"))
        try:
            return json.loads(app_lines.next_matching("step open: ", deadline=ATTEMPT_DEADLINE))
        except Failed:
            continue
    raise Failed(f"the chooser {title!r} took no path in {ATTEMPTS} attempts")


def run(app: str, work: str) -> int:
    folder = os.path.join(work, "folder with space")
    os.makedirs(folder)
    open_path = os.path.join(folder, "open-me.txt")
    with open(open_path, "w", encoding="utf-8") as file:
        file.write("never read by the shell\n")
    save_folder = os.path.join(work, "saved")
    os.makedirs(save_folder)

    session = Session("run_desktop_app", work)

    def check():
        env = dict(session.env, DESKTOP_OPEN_PATH=open_path, DESKTOP_SAVE_FOLDER=save_folder)
        server_lines = session.start(
            "the server's output",
            [sys.executable, os.path.join(HERE, "notification_server.py")], env)
        server_lines.next_matching("ready")
        app_lines = session.start("the app's output", [app], env, app=True)

        expect("clipboard write", step(app_lines, "clipboard write"), {"ok": None})
        expect("clipboard read", step(app_lines, "clipboard read"), {"ok": TEXT})
        expect("image write", step(app_lines, "image write"), {"ok": None})
        expect("image read", step(app_lines, "image read"),
               {"ok": {"size": {"width": 2, "height": 1},
                       "rgba": [255, 0, 0, 255, 0, 255, 0, 128]}})
        expect("clipboard rewrite", step(app_lines, "clipboard rewrite"), {"ok": None})
        if shutil.which("xclip"):
            outside = subprocess.run(["xclip", "-o", "-selection", "clipboard"],
                                     capture_output=True, timeout=DEADLINE, check=False)
            expect("xclip's read", outside.stdout.decode(), TEXT)
        else:
            print("run_desktop_app: no xclip: the clipboard is not read from outside")

        expect("notification granted", step(app_lines, "notification granted"), {"ok": True})
        expect("notification", step(app_lines, "notification"), {"ok": None})
        expect("the server's notification", server_lines.next_matching("notify: "),
               '"Dremin says" "hello \\u2713"')

        answer_dialog("Dremin confirm", ("key", "--clearmodifiers", "Return"))
        expect("confirm", step(app_lines, "confirm"), {"ok": True})
        expect("open", choose_in_file_chooser(app_lines, "Dremin open", open_path),
               {"ok": open_path})
        answer_dialog("Dremin save", ("key", "--clearmodifiers", "Return"))
        expect("save", step(app_lines, "save"), {"ok": os.path.join(save_folder, "notes ✓.txt")})
        step(app_lines, "done")
        expect("the app's exit status", app_lines.process.wait(timeout=DEADLINE), 0)

    return session.finish(check)


def main() -> int:
    return main_of("run_desktop_app", ("xdotool", "dbus-daemon"), run)


if __name__ == "__main__":
    sys.exit(main())
