"""The two ways the behaviour suite reaches the app's page, behind one interface.

`PageDriver` is what a behaviour test may use: evaluate an (async) expression in the top-level
document and get its JSON value back, call a command through the bridge, wait for a condition
with a deadline, reload the page, type into a field from the keyboard, click as a user does,
answer the shell's own dialog as a user does, and read the app's standard error. Two drivers
implement it:

  - `WebKitPage`: the Linux build's window, through WebKitWebDriver (Selenium);
  - `ChromiumPage`: ravo.exe under Wine with the Chromium-backed WebView2 runtime, through the
    DevTools protocol of the headless Chromium that shows its page.

The driver is chosen by PAGE_DRIVER ("webkit" or "chromium"); without it, by which of
RAVO_BINARY (the Linux build) or RAVO_EXE (the Windows build) is set. Both start one app
process for a test module and reuse the suites' own fixtures' code to do so
(tests/e2e/conftest.py, tests/windows/chromium_runtime/conftest.py).
"""
import contextlib
import importlib.util
import json
import os
import pathlib
import signal
import subprocess
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent
TESTS = HERE.parent
DEADLINE = 20  # seconds for anything the page does once the app runs
PROBE_INTERVAL = 0.05
APP_NAME = "Talvenor Ravo"  # the product name, which titles the shell's dialogs


def platform():
    """"linux", "windows", or None when neither build is given."""
    chosen = os.environ.get("PAGE_DRIVER")
    if chosen == "webkit" or (chosen is None and os.environ.get("RAVO_BINARY")):
        return "linux"
    if chosen == "chromium" or (chosen is None and os.environ.get("RAVO_EXE")):
        return "windows"
    return None


def load_support(name, path):
    """A suite's conftest.py, loaded as a plain module of its own name: its helpers are used,
    its fixtures and hooks are not registered here."""
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


# Settles the promise before it as ["ok", value] or ["error", what was thrown], or as an error
# once DEADLINE has passed without it settling (a call that never gets its reply): written once,
# spliced into each driver's call.
SETTLE = """.then((value) => ["ok", value],
      (error) => ["error", error instanceof Error ? error.name + ": " + error.message
                                                  : String(error)])"""
NOT_SETTLED = f"""new Promise((settle) => setTimeout(
    () => settle(["error", "not settled within {DEADLINE} s"]), {DEADLINE * 1000}))"""


def settled(call):
    """The script text that settles `call` (a promise expression) as SETTLE and NOT_SETTLED do."""
    return f"Promise.race([({call}){SETTLE}, {NOT_SETTLED}])"


# The bridge call behind `invoke`: ("ok", value) or ("error", value); a reply of bytes (an
# ArrayBuffer) comes back as {"ArrayBuffer": [its bytes]}.
INVOKE = """window.__DREMIN_INTERNALS__.invoke(arg.command, %s).then(
    (value) => ["ok", value instanceof ArrayBuffer
                      ? {ArrayBuffer: Array.from(new Uint8Array(value))} : value],
    (error) => ["error", error instanceof Error ? "Error: " + error.message : error])"""

# True once a document that was not there before the reload is complete and has the bridge.
RELOADED = ("!window.__behaviourBeforeReload && document.readyState === 'complete'"
            " && typeof window.__DREMIN_INTERNALS__ === 'object'"
            " && typeof window.__DREMIN__ === 'object'")


class PageDriver:
    """The app's top-level document, as a behaviour test sees it."""

    platform = None  # "linux" or "windows"
    origin = None  # the app's local origin, e.g. "dremin://localhost"

    # ---- what each driver implements ----

    def _run(self, function, arg):
        """Calls the async function `function` with the JSON value `arg` in the top-level
        document; returns [outcome, value] as SETTLE makes it."""
        raise NotImplementedError

    def _alive(self):
        """Whether the app is still running."""
        raise NotImplementedError

    def stderr(self):
        """Everything the app (and the processes that show its page) wrote to stderr so far."""
        raise NotImplementedError

    def type_text(self, selector, text):
        """Clears the field `selector`, then types `text` into it from the keyboard."""
        raise NotImplementedError

    def press_enter(self, selector):
        """Presses Enter on the focused field `selector`."""
        raise NotImplementedError

    def start(self, statements, arg=None):
        """Runs `statements` in the top-level document once this call has returned, with the
        JSON value `arg` as `arg`: for a script that raises a dialog, which holds the page until
        it is answered."""
        raise NotImplementedError

    def click(self, selector):
        """Clicks the element `selector` as a user does (the page sees a user's gesture)."""
        raise NotImplementedError

    def load_top(self, address):
        """Loads `address` as the top document by the driver's own means (Linux only: the
        Windows shell lets no load of another origin through)."""
        raise NotImplementedError

    def answer_dialog(self, button, text=None, tick=None):
        """Waits for the shell's dialog titled with the app's name, types `text` into its entry
        (a prompt's, which OK is pressed with only after typing),
        ticks the check box labelled `tick`, presses `button` ("OK" or "Cancel") and waits until
        the dialog is gone. Returns the texts the dialog showed, or None where the platform
        cannot read them. Nothing may be asked of the page while a dialog is open."""
        raise NotImplementedError

    def dialogs_shown(self):
        """How many of the shell's dialogs (titled with the app's name) are open now."""
        raise NotImplementedError

    # A script for a document of another origin: it tries the platform's own channel to the
    # shell as the bridge would use it, and evaluates to what came of that. FORGED_OUTCOME is
    # what it must come to, and forged_call_log(origin) the lines the shell writes of it.
    FORGED_CALL = None
    FORGED_OUTCOME = None

    def forged_call_log(self, origin):
        return []

    def downloads_folder(self):
        """The folder a download of the app would land in, or None where the test cannot tell."""
        return None

    def crash_renderer(self):
        """Ends the process that renders the page, as a crash would."""
        raise NotImplementedError

    # The line the shell writes when the page's renderer ended and it reloads the page.
    RENDERER_ENDED = None

    # ---- written once on top ----

    def evaluate(self, expression, arg=None):
        """The JSON value of `expression` in the top-level document, awaited when it is a
        promise. `arg` (any JSON value) is there as `arg`; a thrown error fails the test."""
        outcome, value = self._run(f"async (arg) => ({expression})", arg)
        if outcome != "ok":
            raise AssertionError(f"{expression}: {value}")
        return value

    def invoke(self, command, args=None, raw_args_js=None):
        """Calls the command bridge from the page: ("ok", value) or ("error", value).
        raw_args_js is a JavaScript expression for arguments JSON cannot carry (typed arrays)."""
        args_js = raw_args_js if raw_args_js is not None else "arg.args"
        return tuple(self.evaluate(INVOKE % args_js, {"command": command, "args": args}))

    def wait_for(self, what, expression, arg=None, deadline=DEADLINE):
        """The first true value of `expression`, evaluated until `deadline` seconds have passed;
        fails at once when the app has ended. An evaluation that fails (the document is being
        replaced) is tried again."""
        end = time.monotonic() + deadline
        last = None
        while True:
            try:
                value = self.evaluate(expression, arg)
                if value:
                    return value
                last = value
            except Exception as error:
                last = error
            if not self._alive():
                raise AssertionError(f"{what}: the app ended")
            if time.monotonic() > end:
                raise AssertionError(f"{what}: not within {deadline} s (last: {last!r})")
            time.sleep(PROBE_INTERVAL)

    def reload(self):
        """Reloads the page from the page itself, and waits for the new document's bridge."""
        self.evaluate("(window.__behaviourBeforeReload = true,"
                      " setTimeout(() => location.reload(), 0), true)")
        self.wait_for("the reloaded page's bridge", RELOADED)

    def stderr_lines(self):
        """The complete lines of stderr so far (a line still being written is not one)."""
        return [line.rstrip("\r") for line in self.stderr().split("\n")[:-1]]

    def wait_for_log(self, text, count=1, deadline=DEADLINE):
        """The complete lines of stderr that contain `text`, once there are `count`."""
        end = time.monotonic() + deadline
        while True:
            lines = [line for line in self.stderr_lines() if text in line]
            if len(lines) >= count:
                return lines
            if not self._alive():
                raise AssertionError(f"the app ended before writing {text!r}")
            if time.monotonic() > end:
                raise AssertionError(f"the app's stderr has no {text!r}")
            time.sleep(PROBE_INTERVAL)


# ---- Linux: the real WebKitGTK window through WebKitWebDriver ----


# The kernel keeps 15 bytes of a process's name.
WEB_PROCESS_NAME = "WebKitWebProces"


class WebKitPage(PageDriver):
    platform = "linux"
    origin = "dremin://localhost"

    def __init__(self, driver, run):
        self.driver = driver
        self.run = run

    def _run(self, function, arg):
        script = ("const done = arguments[arguments.length - 1];"
                  f"{settled(f'({function})(arguments[0])')}.then(done);")
        return self.driver.execute_async_script(script, arg)

    def _alive(self):
        return not (self.run.dir / "exit-status").exists()

    def stderr(self):
        return self.run.stderr()

    def _field(self, selector):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def type_text(self, selector, text):
        field = self._field(selector)
        field.clear()
        field.send_keys(text)

    def press_enter(self, selector):
        from selenium.webdriver.common.keys import Keys
        self._field(selector).send_keys(Keys.ENTER)

    def click(self, selector):
        self._field(selector).click()

    def start(self, statements, arg=None):
        # A synchronous script: its answer comes back before the timer runs.
        self.driver.execute_script(
            f"const arg = arguments[0]; setTimeout(() => {{ {statements} }}, 0);", arg)

    def load_top(self, address):
        """Loads `address` in the window as WebDriver's own load, which the window lets through."""
        self.driver.get(address)

    def _dialog_windows(self):
        """The visible X windows of the app titled exactly with its name (a search by name
        ignores case, and the main window's title differs only in case)."""
        found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                str(self.run.pid()), "--name", f"^{APP_NAME}$"],
                               capture_output=True, text=True)
        titled = []
        for window in found.stdout.split():
            name = subprocess.run(["xdotool", "getwindowname", window], capture_output=True,
                                  text=True)
            if name.stdout.rstrip("\n") == APP_NAME:
                titled.append(window)
        return titled

    def dialogs_shown(self):
        return len(self._dialog_windows())

    def _wait_until(self, what, condition):
        end = time.monotonic() + DEADLINE
        while not (value := condition()):
            if not self._alive():
                raise AssertionError(f"{what}: the app ended")
            if time.monotonic() > end:
                raise AssertionError(f"{what}: not within {DEADLINE} s")
            time.sleep(PROBE_INTERVAL)
        return value

    def answer_dialog(self, button, text=None, tick=None):
        # Asked nothing of WebDriver meanwhile: it would see the open dialog as an alert.
        dialog = self._wait_until(f"a window titled {APP_NAME!r}",
                                  lambda: next(iter(self._dialog_windows()), None))
        # Typed as the user types, into the focused window, one command at a time (`type`
        # takes the rest of its command as text).
        subprocess.run(["xdotool", "windowfocus", "--sync", dialog], check=True)
        if tick is not None:
            # The check box is the first control of a dialog without an entry, and has the focus.
            subprocess.run(["xdotool", "key", "space"], check=True)
        if text is not None:
            # The entry has the focus with its text selected: typing replaces it, and Return
            # in it presses OK.
            subprocess.run(["xdotool", "type", text], check=True)
        if button == "Cancel":
            key = "Escape"
        else:
            # Where the entry has no focus, the button's mnemonic presses it (Return would
            # tick a focused check box).
            key = "Return" if text is not None else "alt+o"
        subprocess.run(["xdotool", "key", key], check=True)
        self._wait_until("the dialog's end", lambda: dialog not in self._dialog_windows())
        return None

    # The bridge's own request, sent as the page script would send it.
    FORGED_CALL = """Promise.all(["plugin:window|title", "plugin:app|version", "greet"].map(
        (command) => fetch("dremin-ipc://localhost/" + command.replace("|", "%7C")
                           + "?payload=json", {method: "POST", body: "{}"}).then(
            (response) => "answered " + response.status, () => "failed")))"""
    FORGED_OUTCOME = ["failed"] * 3

    def downloads_folder(self):
        return self.home

    RENDERER_ENDED = 'dremin: the web process of window "main" crashed; reloading its page'

    def crash_renderer(self):
        for process in self._web_processes():
            os.kill(process, signal.SIGKILL)

    def _web_processes(self):
        """The web processes among the app's descendants."""
        child_pids = self.support.child_pids
        found, todo = [], child_pids(self.run.pid())
        while todo:
            child = todo.pop()
            try:
                name = pathlib.Path(f"/proc/{child}/comm").read_text().strip()
            except FileNotFoundError:  # it ended meanwhile
                continue
            if name == WEB_PROCESS_NAME:
                found.append(child)
            todo += child_pids(child)
        assert found, "no web process found"
        return found


@contextlib.contextmanager
def webkit_page(tmp_path_factory):
    support = load_support("e2e_support", TESTS / "e2e" / "conftest.py")
    support.ravo_binary()  # skips without the build
    from selenium.webdriver.support.ui import WebDriverWait
    base = tmp_path_factory.mktemp("behaviour")
    environment = {}
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        folder = base / name.lower()
        folder.mkdir(mode=0o700)
        environment[name] = str(folder)
    # A home of the module's own whose download folder holds a file of the user's.
    home = base / "home"
    (home / "Downloads").mkdir(parents=True)
    (home / "Downloads" / "victim.txt").write_text("the user's own file")
    (home / "victim.txt").write_text("the user's own file")
    (base / "xdg_config_home" / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    environment["HOME"] = str(home)
    run_dir = base / "run"
    run_dir.mkdir()
    driver, server = support.start_driver(run_dir, environment)
    # Longer than the page's own deadline for a call (NOT_SETTLED), which then reports it.
    driver.set_script_timeout(DEADLINE + 10)
    run = support.RavoRun(run_dir, server)
    page = WebKitPage(driver, run)
    page.home = home
    page.support = support
    try:
        WebDriverWait(driver, support.DEADLINE).until(
            lambda d: d.execute_script("return document.readyState") == "complete")
        yield page
    finally:
        try:
            driver.quit()
        except Exception:
            pass
        server.terminate()
        server.wait()
    # The session's end ends the app; in the sanitizer build a finding fails the module.
    run.exit_status()
    text = run.stderr()
    assert not any(report in text for report in support.SANITIZER_REPORTS), text


# ---- Windows: ravo.exe under Wine, its page in a real Chromium through DevTools ----


class ChromiumPage(PageDriver):
    platform = "windows"
    origin = "http://dremin.localhost"

    def __init__(self, app, support):
        self.app = app
        self.devtools = app.page
        self.support = support
        self._crasher = None

    RENDERER_ENDED = 'dremin: the web process of window "main" ended; reloading its page'

    def crash_renderer(self):
        if self._crasher is None:
            # A session of its own: the page's renderer ends before it answers.
            with open(os.path.join(self.app.work, "profile", "DevToolsActivePort"),
                      encoding="utf-8") as active:
                port = active.read().split("\n")[0]
            self._crasher = self.support.Page(
                self.support.page_target(port)["webSocketDebuggerUrl"])
        try:
            self._crasher.call("Page.crash")
        except AssertionError:  # a renderer that is already gone answers with an error
            pass

    def close(self):
        if self._crasher is not None:
            self._crasher.close()

    def _run(self, function, arg):
        # The argument goes in as a JSON text, parsed in the page: data, never script.
        expression = settled(f"({function})(JSON.parse({json.dumps(json.dumps(arg))}))")
        result = self.devtools.call("Runtime.evaluate", expression=expression, awaitPromise=True,
                                    returnByValue=True)
        if "exceptionDetails" in result:
            return ["error", json.dumps(result["exceptionDetails"])]
        return result["result"].get("value")

    def _alive(self):
        return self.app.ravo.poll() is None

    def stderr(self):
        return self.app.stderr()

    def type_text(self, selector, text):
        focused = self.evaluate("(() => { const field = document.querySelector(arg);"
                                " field.value = ''; field.focus();"
                                " return document.activeElement === field; })()", selector)
        assert focused, f"{selector} cannot take the focus"
        self.devtools.call("Input.insertText", text=text)

    def press_enter(self, selector):
        assert self.evaluate("document.activeElement === document.querySelector(arg)", selector)
        key = {"key": "Enter", "code": "Enter", "windowsVirtualKeyCode": 13,
               "nativeVirtualKeyCode": 13}
        self.devtools.call("Input.dispatchKeyEvent", type="keyDown", text="\r", **key)
        self.devtools.call("Input.dispatchKeyEvent", type="keyUp", **key)

    def click(self, selector):
        x, y = self.evaluate("(() => { const box = document.querySelector(arg)"
                             ".getBoundingClientRect();"
                             " return [box.x + box.width / 2, box.y + box.height / 2]; })()",
                             selector)
        for kind in ("mousePressed", "mouseReleased"):
            self.devtools.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                               clickCount=1)

    def start(self, statements, arg=None):
        self.devtools.call("Runtime.evaluate", expression=(
            f"(() => {{ const arg = JSON.parse({json.dumps(json.dumps(arg))});"
            f" setTimeout(() => {{ {statements} }}, 0); }})()"))

    def _probe(self, *args):
        probe = subprocess.run(["wine", os.environ["DIALOG_PROBE"], *args], capture_output=True,
                               text=True, timeout=DEADLINE * 3)
        assert probe.returncode == 0, f"dialog_probe {args}: {probe.stderr}"
        return probe.stdout

    def answer_dialog(self, button, text=None, tick=None):
        return self._probe("answer", APP_NAME, button, *([text] if text is not None else []),
                           *(["--tick", tick] if tick is not None else []))

    def dialogs_shown(self):
        return int(self._probe("count", APP_NAME))

    # The web view's channel, which a frame of another origin has too, with a call as the
    # bridge would send it.
    FORGED_CALL = """Promise.resolve([typeof window.chrome.webview,
        (window.chrome.webview.postMessage(JSON.stringify({id: 1, call: "greet", key: "forged"})),
         "sent")])"""
    FORGED_OUTCOME = ["object", "sent"]

    def forged_call_log(self, origin):
        return [f"dremin: dropped a command request: a message from another origin ({origin})"]


@contextlib.contextmanager
def chromium_page():
    support = load_support("chromium_support",
                           TESTS / "windows" / "chromium_runtime" / "conftest.py")
    with support.running_app() as app:
        page = ChromiumPage(app, support)
        try:
            yield page
        finally:
            page.close()


@contextlib.contextmanager
def page_for_platform(tmp_path_factory):
    chosen = platform()
    if not (os.environ.get("RAVO_VERSION") and os.environ.get("DREMIN_VERSION")):
        pytest.skip("RAVO_VERSION and DREMIN_VERSION (the projects' versions) are not set, "
                    "as ctest sets them")
    if chosen == "linux":
        with webkit_page(tmp_path_factory) as page:
            yield page
    elif chosen == "windows":
        with chromium_page() as page:
            yield page
    else:
        pytest.skip("no build to drive: set RAVO_BINARY (Linux) or RAVO_EXE (Windows), "
                    "as ctest does")
