"""One instance per user. On a session bus a second start hands over to the running instance
and ends with 0, leaving one window; without a bus a second instance keeps its web data in
memory, so the first one's stored data is neither lost nor overwritten. A bus that does not
answer, or a program other than the app that owns the app's name on it, costs a start a few
seconds and one line on stderr, never the window."""
import contextlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pytest
from selenium.webdriver.support.ui import WebDriverWait

from conftest import (DEADLINE, RavoRun, find_window, invoke, keep_log, ravo_binary,
                      start_driver)

APP_ID = "vn.kelvo.dremin.ravo"
IN_MEMORY = "keeps its web data in memory only"


@contextlib.contextmanager
def bus_process(argv_for_socket):
    """Runs the bus that argv_for_socket(socket path) starts; yields the address it prints
    once it accepts connections. Its socket lives in a folder of its own directly in the
    system's temporary folder: a socket's path may hold at most 107 bytes, which a test's
    folder inside a deep checkout can exceed."""
    with tempfile.TemporaryDirectory(prefix="ravo-bus-") as folder:
        bus = subprocess.Popen(argv_for_socket(pathlib.Path(folder) / "bus"),
                               stdout=subprocess.PIPE, text=True)
        try:
            address = bus.stdout.readline().strip()
            assert address, "the bus did not start"
            yield address
        finally:
            bus.terminate()
            bus.wait()


@pytest.fixture
def session_bus():
    """A session bus of the test's own (a real dbus-daemon); yields its address."""
    with bus_process(lambda socket: [
            "dbus-daemon", "--session", "--nofork", "--nopidfile",
            f"--address=unix:path={socket}", "--print-address=1"]) as address:
        yield address


# Accepts every connection on the socket argv[1] and reads all that comes, answering nothing:
# not even the authentication that opens every D-Bus conversation.
SILENT_BUS = """
import selectors, socket, sys
server = socket.socket(socket.AF_UNIX)
server.bind(sys.argv[1])
server.listen(64)
print("unix:path=" + sys.argv[1], flush=True)
watched = selectors.DefaultSelector()
watched.register(server, selectors.EVENT_READ)
while True:
    for key, _ in watched.select():
        if key.fileobj is server:
            watched.register(server.accept()[0], selectors.EVENT_READ)
        elif not key.fileobj.recv(65536):
            watched.unregister(key.fileobj)
            key.fileobj.close()
"""


@pytest.fixture
def silent_bus():
    """A session bus that accepts connections and never answers; yields its address."""
    with bus_process(lambda socket: [sys.executable, "-c", SILENT_BUS, str(socket)]) as address:
        yield address


# Owns the name argv[1] on the session bus and says so on stdout, then behaves as argv[2] says:
# "application" is a GApplication of that id with nothing to show, "silent" drops every call
# it gets unanswered, "nameless" exports nothing (its bus library answers every call with an
# error).
STRANGER = """
import sys
from gi.repository import Gio, GLib
name, kind = sys.argv[1:]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
if kind == "application":
    application = Gio.Application(application_id=name, flags=Gio.ApplicationFlags.FLAGS_NONE)
    application.register(None)
    assert not application.get_is_remote()
    application.hold()
else:
    if kind == "silent":
        def drop_calls(connection, message, incoming):
            calls = incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL
            return None if calls else message
        bus.add_filter(drop_calls)
    owned = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"),
                          Gio.DBusCallFlags.NONE, -1, None)
    assert owned.unpack() == (1,), owned
print("owned", flush=True)
GLib.MainLoop().run()
"""


@contextlib.contextmanager
def stranger_owning_the_name(request, tmp_path, address: str, kind: str):
    """A program other than the app that owns the app's name on the bus at `address`, of
    `kind` (see STRANGER), until the block ends."""
    pytest.importorskip("gi")
    log = tmp_path / f"stranger-{kind}.log"
    keep_log(request.node, "the stranger's stderr", log)
    with open(log, "wb") as stderr:
        stranger = subprocess.Popen([sys.executable, "-c", STRANGER, APP_ID, kind],
                                    env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address),
                                    stdout=subprocess.PIPE, stderr=stderr, text=True)
    try:
        assert stranger.stdout.readline().strip() == "owned", "the stranger did not take the name"
        yield stranger
    finally:
        stranger.terminate()
        stranger.wait()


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


BUS_UNUSABLE = (r"dremin: the session bus cannot be used \(it did not answer within \d+ s\); "
                r"running without it: no accessibility bridge, no hand-over to a running instance")
NAME_TAKEN = (re.escape(f"dremin: {APP_ID} is taken on the session bus by a program that does not "
                        "answer as this application (") + "{reason}" +
              re.escape("); this one runs as a separate instance"))


@pytest.mark.parametrize("bus, stranger, line", [
    ("silent", None, BUS_UNUSABLE),
    ("dbus-daemon", "application", NAME_TAKEN.format(reason=".*present.*does not exist.*")),
    ("dbus-daemon", "silent", NAME_TAKEN.format(reason="Timeout was reached")),
    ("dbus-daemon", "nameless", NAME_TAKEN.format(reason=".*Unknown(Method|Object).*")),
], ids=["a bus that never answers", "a GApplication of the app's id",
        "an owner that never answers", "an owner without the app's object"])
def test_a_silent_bus_or_a_stranger_owning_the_name_costs_one_line_not_the_window(
        request, tmp_path, xdg_home, bus, stranger, line):
    address = request.getfixturevalue("silent_bus" if bus == "silent" else "session_bus")
    owning = (stranger_owning_the_name(request, tmp_path, address, stranger)
              if stranger is not None else contextlib.nullcontext())
    with owning as owner:
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, **xdg_home)
        log = tmp_path / "stderr.log"
        keep_log(request.node, "the app's stderr", log)
        with open(log, "wb") as stderr:
            app = subprocess.Popen([ravo_binary()], env=env, stderr=stderr)
        try:
            find_window(app.pid)
            assert app.poll() is None, "the app ended"
            assert owner is None or owner.poll() is None, "the stranger ended"
        finally:
            app.terminate()
            app.wait(timeout=DEADLINE)
    lines = log.read_text().splitlines()
    assert len(lines) == 1 and re.fullmatch(line, lines[0]), lines


@pytest.fixture
def silent_bus_given(app_env, recorder, silent_bus):
    """The app is given the address of a bus that never answers (after `recorder` took the
    bus away)."""
    app_env["DBUS_SESSION_BUS_ADDRESS"] = silent_bus
    return silent_bus


def test_programs_the_app_launches_get_the_bus_it_was_given_though_it_went_without(
        silent_bus_given, opener_app):
    app = opener_app
    assert invoke(app, "plugin:opener|open_url", {"url": "https://example.com/"}) == ("ok", None)
    assert app.recorder.wait_for(1) == ["https://example.com/"]
    assert app.recorder.own_variables() == [f"unset unset unset {silent_bus_given}"]
    app.close()
    assert app.ravo.exit_status() == 0
    assert re.fullmatch(BUS_UNUSABLE + "\n", app.ravo.stderr())
