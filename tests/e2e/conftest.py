"""Fixtures of the end-to-end suite: the real Ravo window, driven through WebKitWebDriver.

Each test gets its own app process, started by WebKitWebDriver through Dremin's launch_app.sh
(webdriver_harness.py), with private XDG folders so that nothing of the user's desktop is touched.
"""
import contextlib
import errno
import os
import pathlib
import signal
import socket
import stat
import subprocess
import sys
import time

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "dremin" / "tests"))
import webdriver_harness  # noqa: E402
from webdriver_harness import free_port  # noqa: E402,F401  (the tests' own servers use it)

GREETING_TAIL = "! Lời chào này do phần C++ viết."
DEADLINE = 20  # seconds to wait for anything the app does
# To wait for the app to exit: LeakSanitizer's check at exit takes a while in a sanitizer build.
EXIT_DEADLINE = 90


# The versions the app, the shell and the packages say: the projects' own, as CMake passes them.
RAVO_VERSION = os.environ.get("RAVO_VERSION")
DREMIN_VERSION = os.environ.get("DREMIN_VERSION")


def ravo_binary() -> str:
    binary = os.environ.get("RAVO_BINARY")
    if not (binary and RAVO_VERSION and DREMIN_VERSION):
        pytest.skip("RAVO_BINARY, RAVO_VERSION or DREMIN_VERSION is not set (run the suite "
                    "through ctest)")
    return binary


def child_pids(pid: int) -> list:
    """The processes that `pid` started (any of its threads), as the kernel lists them."""
    children = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return children
    for task in tasks:
        try:
            children += [int(c) for c in pathlib.Path(f"/proc/{pid}/task/{task}/children")
                         .read_text().split()]
        except FileNotFoundError:  # the thread ended meanwhile
            pass
    return children


def keep_log(node, label: str, path: pathlib.Path) -> None:
    """Names a log of a process the test started; it is printed if the test fails."""
    if not hasattr(node, "ravo_logs"):
        node.ravo_logs = []
    node.ravo_logs.append((label, path))


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A failed test prints the standard error of every process it started, so the failure
    says why (the app's own report, the driver's complaints)."""
    outcome = yield
    report = outcome.get_result()
    if report.failed:
        for label, path in getattr(item, "ravo_logs", []):
            text = path.read_text(errors="replace") if path.exists() else ""
            report.sections.append((f"{label}: {path}", text or "(nothing written)\n"))


class RavoRun:
    """One process of the app started by WebKitWebDriver (through launch_app.sh), and what it
    left behind: its standard error and, once it has ended, its exit status."""

    def __init__(self, run_dir: pathlib.Path, driver: subprocess.Popen):
        self.dir = run_dir
        self._driver = driver
        self._pid = None

    def exit_status(self, timeout: float = EXIT_DEADLINE) -> int:
        # launch_app.sh writes the file whole and renames it into place.
        path = self.dir / "exit-status"
        deadline = time.monotonic() + timeout
        while not path.exists():
            if time.monotonic() > deadline:
                raise AssertionError("the app did not exit")
            time.sleep(0.05)
        return int(path.read_text().strip())

    def pid(self) -> int:
        """The app's process: the child of launch_app.sh, which is the driver's child."""
        deadline = time.monotonic() + DEADLINE
        while self._pid is None:
            apps = [app for launcher in child_pids(self._driver.pid)
                    for app in child_pids(launcher)]
            if len(apps) == 1:
                self._pid = apps[0]
            else:
                assert time.monotonic() < deadline, f"the driver's app processes: {apps}"
                time.sleep(0.05)
        return self._pid

    def stderr(self) -> str:
        path = self.dir / "stderr.log"
        return path.read_text(errors="replace") if path.exists() else ""


def find_window(pid: int, visible: bool = True) -> str:
    """The X window of process `pid` titled as the app's window, once it exists. A search can
    fail while windows come and go (xdotool stops on the first vanished window), so it is
    repeated until the deadline."""
    command = ["xdotool", "search", "--all", "--pid", str(pid), "--name", "^Talvenor ravo$"]
    if visible:
        command.insert(3, "--onlyvisible")
    deadline = time.monotonic() + DEADLINE
    while True:
        found = subprocess.run(command, capture_output=True, text=True)
        if found.stdout.split():
            return found.stdout.split()[0]
        assert time.monotonic() < deadline, f"no window of {pid}: {found.stderr}"
        time.sleep(0.1)


# What AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer write on a finding.
SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                     "WARNING: AddressSanitizer")


@pytest.fixture(autouse=True)
def no_sanitizer_report(request):
    """After the test, every app process it started through WebKitWebDriver has exited and left
    no sanitizer report on its standard error. In the sanitizer build this is what turns a
    finding in the app into a failed test: the app is not a child of the test, so only its
    stderr, kept by launch_app.sh, tells. (This fixture is torn down after `app`, which quits
    the session and so ends the process.)"""
    runs = []
    request.node.ravo_runs = runs
    yield
    for run in runs:
        run.exit_status()
        text = run.stderr()
        assert not any(report in text for report in SANITIZER_REPORTS), text


@pytest.fixture
def xdg_home(tmp_path):
    """Private XDG folders for the app (and for any handler it starts)."""
    folders = {}
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        folder = tmp_path / name.lower()
        folder.mkdir(mode=0o700)
        folders[name] = str(folder)
    return folders


def start_driver(run_dir: pathlib.Path, extra_env: dict):
    """Starts WebKitWebDriver, which starts the app; returns (driver, driver process). The
    driver's output goes to driver.log beside the app's stderr. A variable given as None is
    left out of the environment."""
    env = dict(os.environ)
    env.update(extra_env)
    env = {name: value for name, value in env.items() if value is not None}
    env["APP_BINARY"] = ravo_binary()
    env["APP_RUN_DIR"] = str(run_dir)
    with open(run_dir / "driver.log", "wb") as log:
        server, port = webdriver_harness.start_webkit_webdriver(env, log)
    try:
        # The session is matched against the name the app reports to automation.
        driver = webdriver_harness.open_session(port, "Talvenor Ravo")
    except BaseException:
        webdriver_harness.stop(server)
        raise
    driver.set_script_timeout(DEADLINE)
    return driver, server


def wait_for_port(port: int, server: subprocess.Popen = None) -> None:
    """Waits until something listens on `port`; fails at once if `server` has ended."""
    webdriver_harness.wait_for_port(port, server, DEADLINE)


@pytest.fixture
def app_env(xdg_home):
    """Environment for the app; tests may add to it before asking for `app`."""
    return dict(xdg_home)


@pytest.fixture
def app(request, tmp_path, app_env):
    run_dir = tmp_path / "run"
    run_dir.mkdir()
    keep_log(request.node, "the app's stderr", run_dir / "stderr.log")
    keep_log(request.node, "WebKitWebDriver's output", run_dir / "driver.log")
    driver, server = start_driver(run_dir, app_env)
    driver.ravo = RavoRun(run_dir, server)
    request.node.ravo_runs.append(driver.ravo)
    WebDriverWait(driver, DEADLINE).until(
        lambda d: d.execute_script("return document.readyState") == "complete")
    yield driver
    try:
        driver.quit()
    except Exception:  # the window may already be closed by the test
        pass
    server.terminate()
    server.wait()


@pytest.fixture
def ended_app(app):
    """The app, which the test ends itself: WebKitWebDriver cannot once its session is gone."""
    yield app
    os.kill(app.ravo.pid(), signal.SIGTERM)
    app.ravo.exit_status(EXIT_DEADLINE)


def invoke(driver, command, args=None, raw_args_js=None):
    """Calls the command bridge from the page; returns ("ok", value) or ("error", value).

    raw_args_js is a JavaScript expression for the arguments, for values that JSON cannot
    carry from Python (typed arrays, undefined). A reply of bytes (an ArrayBuffer) comes back
    as {"ArrayBuffer": [its bytes]}."""
    args_js = raw_args_js if raw_args_js is not None else "arguments[1]"
    script = f"""
        const done = arguments[arguments.length - 1];
        let args;
        try {{ args = {args_js}; }} catch (e) {{ done(["setup", String(e)]); return; }}
        window.__DREMIN_INTERNALS__.invoke(arguments[0], args).then(
            (value) => done(["ok", value instanceof ArrayBuffer
                                   ? {{ArrayBuffer: Array.from(new Uint8Array(value))}} : value]),
            (error) => done(["error", error instanceof Error ? "Error: " + error.message : error]));
    """
    return tuple(driver.execute_async_script(script, command, args))


# What a page script can see of the bridge: its page-side object, and the native message
# handler (which only the bridge's own script world can reach).
REACH = """
    return [
        typeof window.__DREMIN_INTERNALS__,
        typeof (window.webkit && window.webkit.messageHandlers &&
                window.webkit.messageHandlers.dremin),
    ];
"""


def add_frame(driver, frame_id, src):
    """Adds an iframe with `frame_id` showing `src` to the current page."""
    driver.execute_script("""
        const frame = document.createElement("iframe");
        frame.id = arguments[0];
        frame.src = arguments[1];
        document.body.appendChild(frame);
    """, frame_id, src)


def submit_name(driver, name, submit="button"):
    """Types `name` into the field and submits the form by the button or by Enter."""
    field = driver.find_element(By.ID, "greet-input")
    field.clear()
    if name:
        field.send_keys(name)
    if submit == "enter":
        field.send_keys(Keys.ENTER)
    else:
        driver.find_element(By.CSS_SELECTOR, "button[type=submit]").click()


def message_text(driver):
    return driver.find_element(By.ID, "greet-msg").get_attribute("textContent")


def wait_for_message(driver, expected):
    WebDriverWait(driver, DEADLINE).until(lambda d: message_text(d) == expected)
    return message_text(driver)


@contextlib.contextmanager
def serving(argv, port):
    """Runs a loopback server (argv) until the block ends; yields once it accepts on port."""
    server = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for_port(port, server)
        yield
    finally:
        server.kill()
        server.wait()


@pytest.fixture
def loopback_server(tmp_path):
    """A plain HTTP server on 127.0.0.1 serving tmp_path/www; yields (base_url, www_dir)."""
    www = tmp_path / "www"
    www.mkdir()
    port = free_port()
    with serving(["/usr/bin/python3", "-m", "http.server", str(port), "--bind", "127.0.0.1",
                  "--directory", str(www)], port):
        yield f"http://127.0.0.1:{port}", www


# Answers /away with a redirect to a file: address, and anything else with a small page.
REDIRECTING_SERVER = """
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/away":
            self.send_response(302)
            self.send_header("Location", "file:///etc/hostname")
            self.end_headers()
            return
        body = b"<!doctype html><title>frame</title><a href=/away id=away>away</a>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
"""


@pytest.fixture
def redirecting_server():
    port = free_port()
    server = subprocess.Popen([sys.executable, "-c", REDIRECTING_SERVER, str(port)])
    try:
        wait_for_port(port, server)
        yield f"http://127.0.0.1:{port}"
    finally:
        server.kill()
        server.wait()


# The development server's port in the app's configuration.
CONFIGURED_DEV_PORT = 1420


@pytest.fixture
def configured_dev_port():
    """Listening sockets on the configured development server's port on both loopback addresses
    ("localhost" may be either), never accepted from: a connection the app makes waits in their
    backlog. Skips the test when another program holds the port."""
    listeners = []
    try:
        for family, address in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
            listener = socket.socket(family, socket.SOCK_STREAM)
            # As servers do: a closed connection of an earlier run may still hold the port.
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                listener.bind((address, CONFIGURED_DEV_PORT))
            except OSError as error:
                listener.close()
                if error.errno == errno.EADDRINUSE:
                    pytest.skip(f"port {CONFIGURED_DEV_PORT} on {address} is taken")
                continue  # no such address on this machine (IPv6 off)
            listener.listen(8)
            listener.setblocking(False)
            listeners.append(listener)
        yield listeners
    finally:
        for listener in listeners:
            listener.close()


def connections_waiting(listeners) -> int:
    """How many connections wait in the backlog of `listeners` (each is taken and closed)."""
    count = 0
    for listener in listeners:
        while True:
            try:
                connection, _ = listener.accept()
            except BlockingIOError:
                break
            connection.close()
            count += 1
    return count


class Recorder:
    """A desktop handler for http, https, mailto and folders that appends each URI it is
    started with to a file, standing in for the system's browser and file manager. For each
    start it also records the variables the app may set in its own environment for its libraries
    (the compositing and GL switches, the session bus address; "unset" when absent)."""

    def __init__(self, log: pathlib.Path, switches: pathlib.Path):
        self.log = log
        self.switches = switches

    def own_variables(self):
        """One line per start whose URI was recorded (call after wait_for)."""
        return self.switches.read_text().split("\n")[:-1]

    def lines(self):
        """The URIs recorded so far; a line still being written is not one of them."""
        return self.log.read_text().split("\n")[:-1] if self.log.exists() else []

    def wait_for(self, count):
        deadline = time.monotonic() + DEADLINE
        while len(self.lines()) < count:
            assert time.monotonic() < deadline, f"the handler got {self.lines()}"
            time.sleep(0.05)
        return self.lines()


@pytest.fixture
def recorder(app_env, tmp_path):
    log = tmp_path / "opened.txt"
    switches = tmp_path / "switches.txt"
    script = tmp_path / "record-uri"
    # The environment line is written before the URI's, so a recorded URI has its line.
    script.write_text(
        "#!/bin/sh\n"
        f'printf "%s %s %s %s\\n" "${{WEBKIT_DISABLE_COMPOSITING_MODE-unset}}" "${{GDK_GL-unset}}" '
        f'"${{WEBKIT_DISABLE_DMABUF_RENDERER-unset}}" "${{DBUS_SESSION_BUS_ADDRESS-unset}}" '
        f'>> "{switches}"\n'
        f'printf "%s\\n" "$1" >> "{log}"\n')
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    applications = pathlib.Path(app_env["XDG_DATA_HOME"]) / "applications"
    applications.mkdir(parents=True)
    types = ["x-scheme-handler/https", "x-scheme-handler/http", "x-scheme-handler/mailto",
             "inode/directory"]
    (applications / "ravo-test-recorder.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
        f"Exec={script} %u\nMimeType={';'.join(types)};\n")
    (pathlib.Path(app_env["XDG_CONFIG_HOME"]) / "mimeapps.list").write_text(
        "[Default Applications]\n" + "".join(f"{t}=ravo-test-recorder.desktop\n" for t in types))
    # No session bus, nor an address (the app then gives its libraries one that leads nowhere,
    # which launched programs must not see): showing files falls back to opening their folder
    # with its handler.
    app_env["DBUS_SESSION_BUS_ADDRESS"] = None
    return Recorder(log, switches)


@pytest.fixture
def opener_app(recorder, app):
    app.recorder = recorder
    return app
