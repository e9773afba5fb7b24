"""How the process starts and fails to start, observed from outside."""
import os
import re
import signal
import subprocess
import time

from conftest import DEADLINE, find_window, keep_log, ravo_binary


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


def wait_for_comm(pid, expected):
    deadline = time.monotonic() + DEADLINE
    while True:
        with open(f"/proc/{pid}/task/{pid}/comm") as comm:
            name = comm.read().strip()
        if name == expected or time.monotonic() > deadline:
            return name
        time.sleep(0.05)


def test_the_main_thread_is_named_main_and_the_window_opens(request, tmp_path, xdg_home):
    env = dict(os.environ)
    env.update(xdg_home)
    log = tmp_path / "stderr.log"
    keep_log(request.node, "the app's stderr", log)
    with open(log, "wb") as stderr:
        process = subprocess.Popen([ravo_binary()], env=env, stderr=stderr)
    try:
        find_window(process.pid, visible=False)
        # The kernel's name of the main thread (what ps and debuggers show).
        assert wait_for_comm(process.pid, "main") == "main"
        # The configuration thread ended before the window opened.
        names = []
        for task in os.listdir(f"/proc/{process.pid}/task"):
            try:
                with open(f"/proc/{process.pid}/task/{task}/comm") as comm:
                    names.append(comm.read().strip())
            except FileNotFoundError:  # a thread of the engine's that ended meanwhile
                pass
        assert "generated dremi" not in names
    finally:
        process.terminate()
        process.wait(timeout=DEADLINE)
