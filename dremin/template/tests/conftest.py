"""The app's WebDriver fixtures. Each test starts its own app (WebKitWebDriver runs
launch_app.sh) with private XDG folders, on an X display of its own when Xvfb is installed
(else on $DISPLAY). A failed test prints the app's stderr and the driver's output, read once
both have ended.

    APP_BINARY=build/debug/<app> python3 -m pytest tests     (ctest runs it so)
"""
import os
import pathlib
import shutil
import socket
import subprocess
import tempfile
import time

import pytest

from app_identity import NAME

try:
    from selenium import webdriver
    from selenium.webdriver.support.ui import WebDriverWait
    from selenium.webdriver.webkitgtk.options import Options
except ImportError:  # the tests say they are skipped
    webdriver = None

HERE = pathlib.Path(__file__).resolve().parent
DEADLINE = 30  # seconds to wait for anything the app, the driver or the display does


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.when == "call":
        item.call_report = report
        return
    # After teardown the app and the driver have ended: their logs are complete.
    failed = report.failed or getattr(item, "call_report", report).failed
    if report.when == "teardown" and failed:
        shown = report if report.failed else item.call_report
        for label, path in getattr(item, "app_logs", []):
            text = path.read_text(errors="replace") if path.exists() else ""
            shown.sections.append((f"{label}: {path}", text or "(nothing written)\n"))


def wait_until(condition, what: str):
    deadline = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} within {DEADLINE} s")
        time.sleep(0.05)


@pytest.fixture(scope="session")
def display():
    """The X display the app is shown on: a private Xvfb display (the server picks a free number
    itself, -displayfd), or the session's own when Xvfb is missing."""
    if not shutil.which("Xvfb"):
        if not os.environ.get("DISPLAY"):
            pytest.skip("neither Xvfb nor an X display ($DISPLAY) is there")
        yield os.environ["DISPLAY"]
        return
    read_end, write_end = os.pipe()
    with tempfile.TemporaryFile() as server_log:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                                pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                stderr=server_log)
        os.close(write_end)
        try:
            number = b""
            with os.fdopen(read_end, "rb", buffering=0) as pipe:
                while not number.endswith(b"\n"):
                    chunk = pipe.read(64)
                    if not chunk:  # the server ended without a display
                        break
                    number += chunk
            if not number.strip():
                xvfb.wait(timeout=DEADLINE)
                server_log.seek(0)
                raise AssertionError("Xvfb did not start: " +
                                     server_log.read().decode(errors="replace"))
            yield ":" + number.decode().strip()
        finally:
            xvfb.terminate()
            xvfb.wait(timeout=DEADLINE)


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_answers(port: int, server: subprocess.Popen) -> bool:
    if server.poll() is not None:
        raise AssertionError(f"WebKitWebDriver ended ({server.returncode})")
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


@pytest.fixture
def app(request, tmp_path, display):
    """A WebDriver session with a new app process, its page loaded."""
    if webdriver is None:
        pytest.skip("selenium (python3-selenium) is not installed")
    binary = os.environ.get("APP_BINARY")
    if not binary:
        pytest.skip("APP_BINARY (the built app) is not set")
    if not shutil.which("WebKitWebDriver"):
        pytest.skip("WebKitWebDriver is not installed")
    run_dir = tmp_path / "run"
    run_dir.mkdir()
    request.node.app_logs = [("the app's stderr", run_dir / "stderr.log"),
                             ("WebKitWebDriver's output", run_dir / "driver.log")]
    env = dict(os.environ, APP_BINARY=binary, APP_RUN_DIR=str(run_dir), DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        folder = tmp_path / name.lower()
        folder.mkdir(mode=0o700)
        env[name] = str(folder)
    port = free_port()
    with open(run_dir / "driver.log", "wb") as log:
        server = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                                  stdout=log, stderr=subprocess.STDOUT)
    try:
        wait_until(lambda: port_answers(port, server), "WebKitWebDriver did not answer")
        options = Options()
        options.binary_location = str(HERE / "launch_app.sh")
        # The driver takes the session only from a browser of this name.
        options.set_capability("browserName", NAME)
        driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}", options=options)
        try:
            driver.set_script_timeout(DEADLINE)
            WebDriverWait(driver, DEADLINE).until(
                lambda d: d.execute_script("return document.body.dataset.ready") == "yes")
            yield driver
        finally:
            driver.quit()
            # launch_app.sh writes the app's exit status once it has ended.
            wait_until((run_dir / "exit-status").exists, "the app did not end")
    finally:
        server.terminate()
        server.wait(timeout=DEADLINE)
