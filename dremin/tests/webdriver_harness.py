"""What every WebDriver test of a Dremin app stands on: an X display of its own, WebKitWebDriver on
a free loopback port, a session whose "browser" is the app started through launch_app.sh.

    with private_display() as display:                     # ":N", ends with the block
        env = display_environment(os.environ, display)
        env.update(APP_BINARY=..., APP_RUN_DIR=...)        # what launch_app.sh runs, where it logs
        server, port = start_webkit_webdriver(env, log)
        driver = open_session(port, "My App")              # the name the app reports to automation
        ...
        driver.quit(); stop(server)

launch_app.sh (LAUNCHER) runs $APP_BINARY, keeps its standard error in $APP_RUN_DIR/stderr.log and writes its exit status to $APP_RUN_DIR/exit-status once it has ended.

Installed with Dremin (share/dremin/testing, DREMIN_TESTING_DIR of its CMake package), so an app's
own tests use it as Dremin's tests do.
"""
import contextlib
import os
import pathlib
import select
import shutil
import socket
import subprocess
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
LAUNCHER = HERE / "launch_app.sh"
START_DEADLINE = 60  # seconds for the display or the driver to come up on a loaded machine
POLL_INTERVAL = 0.05


class HarnessError(RuntimeError):
    """The display or the driver did not start; the message carries what it said."""


def xvfb_installed() -> bool:
    return shutil.which("Xvfb") is not None


def _read_display_number(fd: int, deadline: float) -> str:
    """The number the server writes once it accepts connections; '' if it ended first or the
    deadline passed."""
    text = b""
    with os.fdopen(fd, "rb", buffering=0) as pipe:
        while not text.endswith(b"\n"):
            ready, _, _ = select.select([pipe], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                return ""
            chunk = pipe.read(64)
            if not chunk:  # the server closed its end: it did not start
                return ""
            text += chunk
    return text.decode().strip()


def _end(process: subprocess.Popen, deadline: float = START_DEADLINE) -> None:
    process.terminate()
    try:
        process.wait(timeout=deadline)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


@contextlib.contextmanager
def private_display():
    """Yields the name (":N") of an Xvfb display of its own, which ends with the block. The server
    chooses a free number itself (-displayfd), so displays started at the same moment never race
    for one. Raises HarnessError, with the server's own messages, if it does not start."""
    read_end, write_end = os.pipe()
    with tempfile.TemporaryFile() as server_log:
        try:
            xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=server_log)
        except BaseException:
            os.close(read_end)
            raise
        finally:
            os.close(write_end)
        try:
            number = _read_display_number(read_end, time.monotonic() + START_DEADLINE)
            if not number:
                _end(xvfb)
                server_log.seek(0)
                raise HarnessError(f"Xvfb did not start (exit {xvfb.returncode}): " +
                                   server_log.read().decode(errors="replace"))
            yield f":{number}"
        finally:
            if xvfb.returncode is None:
                _end(xvfb)


def display_environment(env, display: str) -> dict:
    """A copy of `env` that shows windows on `display` only: no Wayland, and on a display other
    than the session's none of the session's X cookies (a private display takes none)."""
    shown = dict(env, DISPLAY=display)
    shown.pop("WAYLAND_DISPLAY", None)
    if env.get("DISPLAY") != display:
        shown.pop("XAUTHORITY", None)
    return shown


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port: int, server: subprocess.Popen = None,
                  deadline: float = START_DEADLINE) -> None:
    """Waits until something accepts on 127.0.0.1:`port`; fails at once if `server` has ended."""
    end = time.monotonic() + deadline
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            if server is not None and server.poll() is not None:
                raise HarnessError(f"the server on port {port} ended ({server.returncode})")
            if time.monotonic() > end:
                raise HarnessError(f"nothing accepts on port {port} within {deadline} s")
            time.sleep(POLL_INTERVAL)


def webkit_webdriver_installed() -> bool:
    return shutil.which("WebKitWebDriver") is not None


def start_webkit_webdriver(env, output=subprocess.DEVNULL, deadline: float = START_DEADLINE):
    """Starts WebKitWebDriver with `env` (its output to the file `output`) and returns
    (process, port) once it accepts connections; the caller ends it with stop()."""
    port = free_port()
    server = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                              stdout=output, stderr=subprocess.STDOUT)
    try:
        wait_for_port(port, server, deadline)
    except BaseException:
        stop(server)
        raise
    return server, port


def stop(process: subprocess.Popen) -> None:
    """Ends a process the harness started (the driver) and waits for it."""
    if process.poll() is None:
        _end(process)


@contextlib.contextmanager
def webkit_webdriver(env, output=subprocess.DEVNULL):
    """start_webkit_webdriver() for the block: yields (process, port)."""
    server, port = start_webkit_webdriver(env, output)
    try:
        yield server, port
    finally:
        stop(server)


def open_session(port: int, browser_name: str, launcher=LAUNCHER):
    """A Selenium session of the driver on `port` whose browser is `launcher` (the app, through
    launch_app.sh by default). The driver takes the session only from a browser reporting
    `browser_name`."""
    from selenium import webdriver
    from selenium.webdriver.webkitgtk.options import Options
    options = Options()
    options.binary_location = str(launcher)
    options.set_capability("browserName", browser_name)
    return webdriver.Remote(command_executor=f"http://127.0.0.1:{port}", options=options)
