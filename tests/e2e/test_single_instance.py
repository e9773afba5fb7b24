"""One instance per user. On a session bus a second start hands over to the running instance
and ends with 0, leaving one window; without a bus a second instance keeps its web data in
memory, so the first one's stored data is neither lost nor overwritten."""
import os
import pathlib
import shutil
import subprocess
import tempfile
import time

import pytest
from selenium.webdriver.support.ui import WebDriverWait

from conftest import DEADLINE, RavoRun, find_window, keep_log, ravo_binary, start_driver

IN_MEMORY = "keeps its web data in memory only"


@pytest.fixture
def session_bus():
    """A session bus of the test's own; yields its address. Its socket lives in a folder of
    its own directly in the system's temporary folder: a socket's path may hold at most 107
    bytes, which a test's folder inside a deep checkout can exceed."""
    with tempfile.TemporaryDirectory(prefix="ravo-bus-") as folder:
        socket = pathlib.Path(folder) / "bus"
        daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address=unix:path={socket}",
             "--print-address=1"], stdout=subprocess.PIPE, text=True)
        try:
            address = daemon.stdout.readline().strip()  # printed once the bus accepts connections
            assert address, "dbus-daemon did not start"
            yield address
        finally:
            daemon.terminate()
            daemon.wait()


def app_windows() -> list:
    """Every window of the display titled as the app's window."""
    found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--name",
                            "^Talvenor ravo$"], capture_output=True, text=True)
    return found.stdout.split()


def test_a_second_start_hands_over_to_the_first_and_exits_0(request, tmp_path, xdg_home,
                                                            session_bus):
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=session_bus, **xdg_home)
    first_log = tmp_path / "first.log"
    keep_log(request.node, "the first instance's stderr", first_log)
    with open(first_log, "wb") as stderr:
        first = subprocess.Popen([ravo_binary()], env=env, stderr=stderr)
    try:
        window = find_window(first.pid)
        second = subprocess.run([ravo_binary()], env=env, capture_output=True, text=True,
                                timeout=DEADLINE)
        assert (second.returncode, second.stderr) == (0, "")
        assert first.poll() is None, "the first instance ended"
        # The first instance was asked to present its window: it has the keyboard focus.
        deadline = time.monotonic() + DEADLINE
        while True:
            focused = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True,
                                     text=True).stdout.strip()
            if focused == window or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        assert app_windows() == [window]
    finally:
        first.terminate()
        first.wait(timeout=DEADLINE)
    assert IN_MEMORY not in first_log.read_text()


class Instance:
    """An instance started by its own WebKitWebDriver (automation: each is its own)."""

    def __init__(self, request, run_dir: pathlib.Path, env: dict):
        run_dir.mkdir()
        keep_log(request.node, f"{run_dir.name}'s stderr", run_dir / "stderr.log")
        self.driver, self.server = start_driver(run_dir, env)
        self.run = RavoRun(run_dir, self.server)
        request.node.ravo_runs.append(self.run)
        WebDriverWait(self.driver, DEADLINE).until(
            lambda d: d.execute_script("return document.readyState") == "complete")

    def stored(self):
        return self.driver.execute_script("return localStorage.getItem('who');")

    def store(self, value):
        self.driver.execute_script("localStorage.setItem('who', arguments[0]);", value)

    def close(self):
        """Closes the window; the app ends with 0 once its last window is gone."""
        self.driver.close()
        assert self.run.exit_status() == 0
        try:
            self.driver.quit()
        except Exception:  # the session ended with its window
            pass
        self.server.terminate()
        self.server.wait()


@pytest.mark.parametrize("bus", ["an address that leads nowhere", "no address at all"])
def test_without_a_session_bus_a_second_instance_keeps_its_web_data_to_itself(
        request, tmp_path, xdg_home, bus):
    if bus == "no address at all":
        # Nor a bus socket in the runtime folder (a fresh one): without dbus-launch to ask,
        # the app does not look for a bus at all, which its debug records say.
        env = dict(xdg_home, DBUS_SESSION_BUS_ADDRESS=None, DREMIN_LOG="debug")
    else:
        env = dict(xdg_home, DBUS_SESSION_BUS_ADDRESS="unix:path=" + str(tmp_path / "no-bus"))
    first = Instance(request, tmp_path / "first", env)
    first.store("first")
    second = Instance(request, tmp_path / "second", env)
    assert second.stored() is None
    second.store("second")
    assert first.stored() == "first"
    second.close()
    first.close()
    assert second.run.stderr().count(IN_MEMORY) == 1
    assert IN_MEMORY not in first.run.stderr()
    if bus == "no address at all" and shutil.which("dbus-launch") is None:
        assert "no session bus" in first.run.stderr()

    third = Instance(request, tmp_path / "third", env)
    assert third.stored() == "first"
    third.close()
    assert IN_MEMORY not in third.run.stderr()
