"""The app's WebDriver fixtures. Each test starts its own app (WebKitWebDriver runs Dremin's
launch_app.sh) with private XDG folders, on an X display of its own when Xvfb is installed
(else on $DISPLAY). A failed test prints the app's stderr and the driver's output, read once
both have ended. The display, the driver and the launcher are Dremin's test harness
(webdriver_harness.py, in the folder the package names DREMIN_TESTING_DIR).

    PYTHONPATH=<DREMIN_TESTING_DIR> APP_BINARY=build/debug/<app> python3 -m pytest tests
(ctest runs it so)
"""
import os
import time

import pytest

from app_identity import NAME

try:
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:  # the tests say they are skipped
    WebDriverWait = None
try:
    import webdriver_harness
except ImportError:  # the tests say they are skipped
    webdriver_harness = None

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
    """The X display the app is shown on: a private Xvfb display, or the session's own when
    Xvfb is missing."""
    if webdriver_harness is None:
        pytest.skip("Dremin's test harness (webdriver_harness, DREMIN_TESTING_DIR) is not on "
                    "the Python path")
    if not webdriver_harness.xvfb_installed():
        if not os.environ.get("DISPLAY"):
            pytest.skip("neither Xvfb nor an X display ($DISPLAY) is there")
        yield os.environ["DISPLAY"]
        return
    with webdriver_harness.private_display() as display:
        yield display


@pytest.fixture
def app(request, tmp_path, display):
    """A WebDriver session with a new app process, its page loaded."""
    if WebDriverWait is None:
        pytest.skip("selenium (python3-selenium) is not installed")
    binary = os.environ.get("APP_BINARY")
    if not binary:
        pytest.skip("APP_BINARY (the built app) is not set")
    if not webdriver_harness.webkit_webdriver_installed():
        pytest.skip("WebKitWebDriver is not installed")
    run_dir = tmp_path / "run"
    run_dir.mkdir()
    request.node.app_logs = [("the app's stderr", run_dir / "stderr.log"),
                             ("WebKitWebDriver's output", run_dir / "driver.log")]
    env = webdriver_harness.display_environment(os.environ, display)
    env.update(APP_BINARY=binary, APP_RUN_DIR=str(run_dir))
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        folder = tmp_path / name.lower()
        folder.mkdir(mode=0o700)
        env[name] = str(folder)
    with open(run_dir / "driver.log", "wb") as log:
        server, port = webdriver_harness.start_webkit_webdriver(env, log)
    try:
        # The driver takes the session only from a browser of this name.
        driver = webdriver_harness.open_session(port, NAME)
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
        webdriver_harness.stop(server)
