"""The two ways the behaviour suite reaches the app's page, behind one interface.

`PageDriver` is what a behaviour test may use: evaluate an (async) expression in the top-level
document and get its JSON value back, call a command through the bridge, wait for a condition
with a deadline, reload the page, type into a field from the keyboard, and read the app's
standard error. Two drivers implement it:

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
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent
TESTS = HERE.parent
DEADLINE = 20  # seconds for anything the page does once the app runs
PROBE_INTERVAL = 0.05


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
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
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
    run_dir = base / "run"
    run_dir.mkdir()
    driver, server = support.start_driver(run_dir, environment)
    # Longer than the page's own deadline for a call (NOT_SETTLED), which then reports it.
    driver.set_script_timeout(DEADLINE + 10)
    run = support.RavoRun(run_dir, server)
    page = WebKitPage(driver, run)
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

    def __init__(self, app):
        self.app = app
        self.devtools = app.page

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


@contextlib.contextmanager
def chromium_page():
    support = load_support("chromium_support",
                           TESTS / "windows" / "chromium_runtime" / "conftest.py")
    with support.running_app() as app:
        yield ChromiumPage(app)


@contextlib.contextmanager
def page_for_platform(tmp_path_factory):
    chosen = platform()
    if chosen == "linux":
        with webkit_page(tmp_path_factory) as page:
            yield page
    elif chosen == "windows":
        with chromium_page() as page:
            yield page
    else:
        pytest.skip("no build to drive: set RAVO_BINARY (Linux) or RAVO_EXE (Windows), "
                    "as ctest does")
