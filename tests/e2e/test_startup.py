"""How the process starts and fails to start, observed from outside."""
import os
import pathlib
import re
import signal
import subprocess

from conftest import (DEADLINE, GREETING_TAIL, connections_waiting, find_window, invoke,
                      keep_log, ravo_binary)


def test_without_a_display_start_up_fails_with_one_fatal_report(xdg_home):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(xdg_home)
    result = subprocess.run([ravo_binary()], env=env, capture_output=True, text=True,
                            timeout=DEADLINE)
    assert result.returncode == -signal.SIGABRT
    assert re.fullmatch(
        r"thread 'main' \(\d+\) panicked at [^\n]+:\d+:\d+:\n"
        r"error while running dremin application: cannot open the display[^\n]*\n",
        result.stderr), result.stderr
    assert result.stdout == ""


APP_ID = "vn.kelvo.dremin.ravo"
DESKTOP_FILE = pathlib.Path(__file__).resolve().parents[2] / "src" / f"{APP_ID}.desktop"


def window_class(window: str) -> list:
    """The two names of the window's WM_CLASS: instance and class."""
    prop = subprocess.run(["xprop", "-id", window, "WM_CLASS"], capture_output=True, text=True)
    return re.findall(r'"([^"]*)"', prop.stdout)


def test_the_process_keeps_its_name_and_its_window_matches_its_desktop_entry(
        request, tmp_path, xdg_home):
    env = dict(os.environ)
    env.update(xdg_home)
    log = tmp_path / "stderr.log"
    keep_log(request.node, "the app's stderr", log)
    with open(log, "wb") as stderr:
        process = subprocess.Popen([ravo_binary()], env=env, stderr=stderr)
    try:
        window = find_window(process.pid, visible=False)
        # ps, top, pgrep and killall see the process by the kernel's name of its main thread.
        with open(f"/proc/{process.pid}/task/{process.pid}/comm") as comm:
            assert comm.read().strip() == "ravo"
        found = subprocess.run(["pgrep", "-x", "ravo"], capture_output=True, text=True)
        assert str(process.pid) in found.stdout.split()
        # The configuration thread ended before the window opened.
        names = []
        for task in os.listdir(f"/proc/{process.pid}/task"):
            try:
                with open(f"/proc/{process.pid}/task/{task}/comm") as comm:
                    names.append(comm.read().strip())
            except FileNotFoundError:  # a thread of the engine's that ended meanwhile
                pass
        assert "generated dremi" not in names
        # A desktop matches the window to the entry named by its class.
        entry = DESKTOP_FILE.read_text()
        assert f"\nStartupWMClass={APP_ID}\n" in entry
        assert window_class(window) == [APP_ID, APP_ID]
    finally:
        process.terminate()
        process.wait(timeout=DEADLINE)


def test_with_nothing_set_no_development_server_is_contacted(configured_dev_port, app):
    """Something listens on the configured development server's port: a run with neither
    DREMIN_DEV nor DREMIN_DEV_URL set, in a development build as in a release, shows the bundle
    and never connects to it."""
    assert app.current_url == "dremin://localhost/index.html"
    assert invoke(app, "greet", {"name": "Lan"}) == ("ok", "Chào Lan" + GREETING_TAIL)
    assert connections_waiting(configured_dev_port) == 0
