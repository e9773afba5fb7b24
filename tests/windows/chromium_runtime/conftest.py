"""ravo.exe under Wine with the Chromium-backed WebView2 runtime, and a DevTools client of its page.

The `app` fixture starts a headless Chromium, registers the runtime DLL (CHROMIUM_RUNTIME_DLL)
in the Wine prefix ($WINEPREFIX, prepared by tests/windows/run.sh) as the installed WebView2
Runtime, runs ravo.exe (RAVO_EXE) with the browser's DevTools address, and connects to the
page target that ravo.exe's web view made. When the module's tests are done it closes the
window (DIALOG_PROBE) and checks that ravo.exe ends with 0. A failing test reports ravo.exe's
standard error and Chromium's.
"""
import contextlib
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.request

import pytest

DEADLINE = 60  # seconds for anything ravo.exe, Wine or Chromium does
ORIGIN = "http://dremin.localhost"
RUNTIME_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
STATE_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
VERSION = "120.0.2210.91"


def wait_for(what, probe, process=None, deadline=DEADLINE):
    """Calls probe() until it returns something true, at most `deadline` seconds; fails sooner
    when `process` has ended."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        value = probe()
        if value:
            return value
        if process is not None and process.poll() is not None:
            raise AssertionError(f"{what}: the process ended with {process.returncode}")
        time.sleep(0.1)
    raise AssertionError(f"{what}: not within {deadline} s")


class Page:
    """A DevTools session of one page target, used from the test's thread only."""

    def __init__(self, address):
        import websocket  # python3-websocket
        self._socket = websocket.create_connection(address, timeout=DEADLINE,
                                                   suppress_origin=True)
        self._next = 0
        self._events = []  # events that arrived while a call waited for its answer

    def call(self, method, **params):
        self._next += 1
        self._socket.send(json.dumps({"id": self._next, "method": method, "params": params}))
        while True:
            message = json.loads(self._socket.recv())
            if message.get("id") == self._next:
                if "error" in message:
                    raise AssertionError(f"{method}: {message['error']}")
                return message["result"]
            if "method" in message:
                self._events.append(message)

    def wait_event(self, method, matches=lambda params: True):
        """The params of the first event `method` (of a domain this session enabled) that
        `matches`, waiting at most DEADLINE seconds for each message."""
        while True:
            message = self._events.pop(0) if self._events else json.loads(self._socket.recv())
            if message.get("method") == method and matches(message.get("params", {})):
                return message["params"]

    def evaluate(self, expression):
        """The value of `expression` in the top-level document, awaited when it is a promise."""
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True,
                           returnByValue=True)
        if "exceptionDetails" in result:
            raise AssertionError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def invoke(self, command, args=None):
        """Calls the command bridge from the page: ("ok", value) or ("error", value)."""
        return tuple(self.evaluate(
            f"window.__DREMIN_INTERNALS__.invoke({json.dumps(command)}, {json.dumps(args or {})})"
            ".then((value) => ['ok', value],"
            " (error) => ['error', error instanceof Error ? 'Error: ' + error.message : error])"))

    def close(self):
        self._socket.close()


class App:
    def __init__(self, work):
        self.work = work
        self.ravo = None
        self.chromium = None
        self.page = None

    def stderr(self):
        texts = []
        for name in ("ravo.stderr", "chromium.stderr"):
            path = os.path.join(self.work, name)
            if os.path.exists(path):
                with open(path, encoding="utf-8", errors="replace") as log:
                    texts.append(f"--- {name}:\n{log.read()}")
        return "\n".join(texts)


def chromium_binary():
    """CHROMIUM_BINARY if set, else Debian's chromium; None when it is not there."""
    binary = os.environ.get("CHROMIUM_BINARY") or shutil.which("chromium")
    return binary if binary and os.access(binary, os.X_OK) else None


def wine(*args):
    subprocess.run(["wine", *args], check=False, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def start_chromium(app):
    profile = os.path.join(app.work, "profile")
    app.chromium = subprocess.Popen(
        [chromium_binary(), "--headless", "--no-sandbox", "--disable-gpu",
         "--no-first-run", "--no-default-browser-check", "--remote-debugging-port=0",
         "--remote-debugging-address=127.0.0.1", f"--user-data-dir={profile}", "about:blank"],
        stdout=subprocess.DEVNULL, stderr=open(os.path.join(app.work, "chromium.stderr"), "wb"))
    port_file = os.path.join(profile, "DevToolsActivePort")

    def endpoint():
        # Written whole once the browser listens: the port, then the browser target's path.
        if not os.path.exists(port_file):
            return None
        with open(port_file, encoding="utf-8") as lines:
            parts = lines.read().split("\n")
        return (parts[0], parts[1]) if len(parts) >= 2 and parts[1] else None

    port, path = wait_for("Chromium's DevTools endpoint", endpoint, app.chromium)
    return port, f"ws://127.0.0.1:{port}{path}"


def register_runtime(app):
    folder = os.path.join(app.work, "runtime", VERSION, "EBWebView", "x64")
    os.makedirs(folder)
    shutil.copy(os.environ["CHROMIUM_RUNTIME_DLL"], folder)
    windows_folder = subprocess.run(
        ["winepath", "-w", os.path.join(app.work, "runtime", VERSION)], check=True,
        capture_output=True, text=True).stdout.strip()
    wine("reg", "add", RUNTIME_KEY, "/v", "pv", "/d", VERSION, "/f")
    wine("reg", "add", STATE_KEY, "/v", "EBWebView", "/d", windows_folder, "/f", "/reg:32")


def unregister_runtime():
    wine("reg", "delete", RUNTIME_KEY, "/f")
    wine("reg", "delete", STATE_KEY, "/f", "/reg:32")


def page_target(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=DEADLINE) as answer:
        targets = json.load(answer)
    return next((target for target in targets
                 if target["type"] == "page" and target["url"].startswith(ORIGIN + "/")), None)


def start(app):
    port, browser = start_chromium(app)
    register_runtime(app)
    environment = dict(os.environ, DREMIN_CHROMIUM_DEVTOOLS=browser)
    app.ravo = subprocess.Popen(["wine", os.environ["RAVO_EXE"]], env=environment,
                                stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(app.work, "ravo.stderr"), "wb"))
    target = wait_for("ravo.exe's page in Chromium", lambda: page_target(port), app.ravo)
    app.page = Page(target["webSocketDebuggerUrl"])
    wait_for("the page's bridge", lambda: app.page.evaluate(
        "document.readyState === 'complete' && typeof window.__DREMIN_INTERNALS__ === 'object'"),
        app.ravo)


@contextlib.contextmanager
def running_app():
    """ravo.exe with its page in Chromium, for as long as the block runs; then its window is
    closed and ravo.exe must end with 0. Skips when something it needs is not there."""
    if chromium_binary() is None:
        pytest.skip("chromium is not installed (scripts/deps-windows.txt)")
    pytest.importorskip("websocket", reason="python3-websocket is not installed")
    for name in ("RAVO_EXE", "CHROMIUM_RUNTIME_DLL", "DIALOG_PROBE", "WINEPREFIX"):
        if not os.environ.get(name):
            pytest.skip(f"{name} is not set (run through tests/windows/run.sh)")
    work = tempfile.mkdtemp(prefix="ravo-chromium-")
    app = App(work)
    try:
        try:
            start(app)
        except AssertionError as error:
            raise AssertionError(f"{error}\n{app.stderr()}") from None
        yield app
        # Closing the window ends ravo.exe, with 0.
        subprocess.run(["wine", os.environ["DIALOG_PROBE"], "close", "Talvenor ravo"], check=True,
                       stdout=subprocess.DEVNULL, timeout=DEADLINE)
        status = app.ravo.wait(timeout=DEADLINE)
        assert status == 0, f"ravo.exe ended with {status}\n{app.stderr()}"
    finally:
        if app.page is not None:
            app.page.close()
        for process in (app.ravo, app.chromium):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
        unregister_runtime()
        shutil.rmtree(work, ignore_errors=True)


@pytest.fixture(scope="module")
def app():
    with running_app() as running:
        yield running


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    running = item.funcargs.get("app") if hasattr(item, "funcargs") else None
    if report.failed and isinstance(running, App):
        report.sections.append(("standard error", running.stderr()))
