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
import queue
import shutil
import subprocess
import sys
import tempfile
import threading

DEADLINE = 60  # seconds for each awaited event, on a loaded machine
SKIPPED = 77
# Attempts at typing a path into a file chooser, and how long each waits for the answer.
ATTEMPTS = 5
ATTEMPT_DEADLINE = 12
HERE = os.path.dirname(os.path.abspath(__file__))
TEXT = "Chào clipboard ✓ \"quoted\""


class Failed(Exception):
    pass


def lines_of(stream, into: queue.Queue):
    """Hands each line of `stream` to `into`, then None at its end."""
    for line in iter(stream.readline, b""):
        into.put(line.decode(errors="replace").rstrip("\n"))
    into.put(None)


class Lines:
    """The lines a process prints, awaited one by one with a deadline; all of them kept."""

    def __init__(self, process):
        self.seen = []
        self._queue = queue.Queue()
        threading.Thread(target=lines_of, args=(process.stdout, self._queue), daemon=True).start()

    def next_matching(self, prefix: str, deadline: float = DEADLINE) -> str:
        while True:
            try:
                line = self._queue.get(timeout=deadline)
            except queue.Empty:
                raise Failed(f"no line starting {prefix!r} within {deadline} s") from None
            if line is None:
                raise Failed(f"the output ended before a line starting {prefix!r}")
            self.seen.append(line)
            if line.startswith(prefix):
                return line[len(prefix):]


def step(app_lines: Lines, name: str):
    return json.loads(app_lines.next_matching(f"step {name}: "))


def expect(what: str, got, wanted):
    if got != wanted:
        raise Failed(f"{what}: expected {wanted!r}, got {got!r}")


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

    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                            "--print-address=1"], stdout=subprocess.PIPE)
    processes = [bus]
    app_stderr = open(os.path.join(work, "app.stderr"), "w+b")  # noqa: SIM115
    app_lines = server_lines = None
    try:
        bus_lines = Lines(bus)
        address = bus_lines.next_matching("")
        env = dict(os.environ, HOME=work, XDG_DATA_HOME=f"{work}/data",
                   XDG_CACHE_HOME=f"{work}/cache", XDG_CONFIG_HOME=f"{work}/config",
                   XDG_RUNTIME_DIR=work, DBUS_SESSION_BUS_ADDRESS=address, NO_AT_BRIDGE="1",
                   GTK_USE_PORTAL="0", DESKTOP_OPEN_PATH=open_path,
                   DESKTOP_SAVE_FOLDER=save_folder)
        server = subprocess.Popen([sys.executable, os.path.join(HERE, "notification_server.py")],
                                  env=env, stdout=subprocess.PIPE)
        processes.append(server)
        server_lines = Lines(server)
        server_lines.next_matching("ready")
        application = subprocess.Popen([app], env=env, stdout=subprocess.PIPE, stderr=app_stderr)
        processes.append(application)
        app_lines = Lines(application)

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
        expect("the app's exit status", application.wait(timeout=DEADLINE), 0)
        return 0
    except (Failed, subprocess.TimeoutExpired) as failure:
        print(f"run_desktop_app: {failure}", file=sys.stderr)
        for process in processes:
            process.kill()
            process.wait()
        if app_lines is not None:
            print("the app's output:\n" + "\n".join(app_lines.seen), file=sys.stderr)
        if server_lines is not None:
            print("the server's output:\n" + "\n".join(server_lines.seen), file=sys.stderr)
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
    missing = [tool for tool in ("xdotool", "dbus-daemon") if shutil.which(tool) is None]
    try:
        import gi  # noqa: F401
    except ImportError:
        missing.append("python3-gi")
    if missing:
        print(f"run_desktop_app: skipped: {', '.join(missing)} not installed")
        return SKIPPED
    with tempfile.TemporaryDirectory() as work:
        return run(app, work)


if __name__ == "__main__":
    sys.exit(main())
