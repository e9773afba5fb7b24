"""The notes app's end-to-end fixtures: each test starts its own app process (WebKitWebDriver
runs launch_notes.sh) with private XDG folders; a failed test prints the app's stderr and the
driver's output."""
import os
import pathlib
import socket
import subprocess
import time

import pytest
from selenium import webdriver
from selenium.webdriver.support.ui import WebDriverWait
from selenium.webdriver.webkitgtk.options import Options

HERE = pathlib.Path(__file__).resolve().parent
DEADLINE = 20  # seconds to wait for anything the app does


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.failed:
        for label, path in getattr(item, "notes_logs", []):
            text = path.read_text(errors="replace") if path.exists() else ""
            report.sections.append((f"{label}: {path}", text or "(nothing written)\n"))


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port: int, server: subprocess.Popen) -> None:
    deadline = time.monotonic() + DEADLINE
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            if server.poll() is not None:
                raise AssertionError(f"WebKitWebDriver ended ({server.returncode})")
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


@pytest.fixture
def app(request, tmp_path):
    binary = os.environ.get("NOTES_BINARY")
    if not binary:
        pytest.skip("NOTES_BINARY is not set")
    run_dir = tmp_path / "run"
    run_dir.mkdir()
    request.node.notes_logs = [("the app's stderr", run_dir / "stderr.log"),
                               ("WebKitWebDriver's output", run_dir / "driver.log")]
    env = dict(os.environ, NOTES_BINARY=binary, NOTES_RUN_DIR=str(run_dir))
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        folder = tmp_path / name.lower()
        folder.mkdir(mode=0o700)
        env[name] = str(folder)
    port = free_port()
    with open(run_dir / "driver.log", "wb") as log:
        server = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                                  stdout=log, stderr=subprocess.STDOUT)
    try:
        wait_for_port(port, server)
        options = Options()
        options.binary_location = str(HERE / "launch_notes.sh")
        options.set_capability("browserName", "Notes")
        driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}", options=options)
        driver.set_script_timeout(DEADLINE)
        WebDriverWait(driver, DEADLINE).until(
            lambda d: d.execute_script("return document.readyState") == "complete")
        yield driver
        driver.quit()
    finally:
        server.terminate()
        server.wait()
