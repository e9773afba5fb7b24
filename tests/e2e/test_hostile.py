"""Hostile pages and hostile requests against the command bridge: a page of another origin in
the window, a frame of another origin inside the app page (even one handed the real key),
calls with a wrong, missing or borrowed key, malformed envelopes, and the opener asked to run
a shell or to pass an option to a handler. Each gets an error or is dropped; none of them
crashes, hangs or swells the app, which answers `greet` afterwards."""
import pathlib
import re
import secrets
import time

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from conftest import DEADLINE, GREETING_TAIL, invoke, start_driver

ENDPOINT = "dremin-ipc://localhost/"
DROP_LINE = "dremin: dropped a command request: "

# A POST of `body` (a JavaScript expression) to `url`: ["answered", status, text] when the app
# replied, ["dropped", error] when the request failed without an answer. Long replies come
# back as their length only.
RAW_CALL = """
    const url = arguments[0];
    const done = arguments[arguments.length - 1];
    let body;
    try { body = %s; } catch (e) { done(["setup", String(e)]); return; }
    fetch(url, {method: "POST", body, cache: "no-store"}).then(
        (r) => r.text().then((t) => done(["answered", r.status, t.length > 65536 ? t.length : t])),
        (e) => done(["dropped", String(e)]));
"""

# The bridge script as the shell fills it in: the key is a JSON string literal in it.
KEY_IN_SCRIPT = re.compile(rb'const key = "([0-9a-f]{64})"')
LARGEST_REGION = 1 << 30


def read_ipc_key(pid: int) -> str:
    """The per-process key, read out of the app's memory (its copy of the bridge script).

    No page can learn the key: this stands in for a leak, so that the tests can hand the real
    key to a hostile page and show that the origin check still refuses it."""
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", 0) as memory:
        for line in maps:
            fields = line.split()
            if not fields[1].startswith("rw") or len(fields) > 5:
                continue  # only anonymous writable memory: the heap
            start, end = (int(x, 16) for x in fields[0].split("-"))
            if end - start > LARGEST_REGION:
                continue  # reserved address space (a sanitizer's shadow), not the heap
            try:
                memory.seek(start)
                data = memory.read(end - start)
            except (OSError, ValueError, OverflowError):
                continue
            found = KEY_IN_SCRIPT.search(data)
            if found:
                return found.group(1).decode()
    raise AssertionError("the bridge script's key was not found in the app's memory")


def post(driver, url, body_js='"{}"', timeout=DEADLINE):
    driver.set_script_timeout(timeout)
    try:
        return tuple(driver.execute_async_script(RAW_CALL % body_js, url))
    finally:
        driver.set_script_timeout(DEADLINE)


def call(driver, command_path, key, payload="json", body_js='"{}"', timeout=DEADLINE):
    """A raw call of `command_path` (percent-encoded already) with `key` (None: no key)."""
    query = ([f"key={key}"] if key is not None else []) + (
        [f"payload={payload}"] if payload is not None else [])
    return post(driver, ENDPOINT + command_path + "?" + "&".join(query), body_js, timeout)


def drop_lines(app):
    return [line for line in app.ravo.stderr().splitlines() if line.startswith(DROP_LINE)]


def wait_for_drop_lines(app, count):
    deadline = time.monotonic() + DEADLINE
    while len(drop_lines(app)) < count:
        assert time.monotonic() < deadline, app.ravo.stderr()
        time.sleep(0.05)
    return drop_lines(app)


def refused(command):
    return ("answered", 400, f'"Command {command} not allowed by ACL"')


def greets(app, name="Lan"):
    return invoke(app, "greet", {"name": name}) == ("ok", "Chào " + name + GREETING_TAIL)


# ---- a page of another origin in the window ----

def leave_by_link(app, url):
    app.execute_script("""
        const link = document.createElement("a");
        link.id = "away";
        link.href = arguments[0];
        link.textContent = "away";
        document.body.appendChild(link);
    """, url)
    app.find_element(By.ID, "away").click()


def leave_by_location(app, url):
    app.execute_script("location.href = arguments[0];", url)


@pytest.mark.parametrize("leave", [leave_by_link, leave_by_location], ids=["link", "location"])
def test_a_page_reached_from_the_app_finds_no_key_and_can_call_nothing(app, loopback_server,
                                                                       leave):
    base, www = loopback_server
    (www / "page.html").write_text("<!doctype html><title>elsewhere</title><p>elsewhere</p>")
    key = read_ipc_key(app.ravo.pid())
    leave(app, base + "/page.html")
    WebDriverWait(app, DEADLINE).until(lambda d: d.title == "elsewhere")

    # Nothing of the bridge and nothing of the key anywhere the page can look.
    found = app.execute_script("""
        const key = arguments[0];
        const texts = [document.documentElement.outerHTML, document.cookie,
                       JSON.stringify(localStorage), JSON.stringify(sessionStorage),
                       JSON.stringify(performance.getEntries().map((e) => e.name))];
        for (const name of Object.getOwnPropertyNames(window)) {
            try { const v = window[name]; if (typeof v === "string") texts.push(v); } catch (e) {}
        }
        return {globals: Object.getOwnPropertyNames(window).filter((n) => /DREMIN/i.test(n)),
                scripts: document.scripts.length,
                key: texts.some((t) => t.includes(key))};
    """, key)
    assert found == {"globals": [], "scripts": 0, "key": False}

    # Without the key, or with a guess, the calls are dropped; even with the real key (as if
    # it had leaked) every call is refused: the page's origin has no grant.
    assert call(app, "greet", None)[0] == "dropped"
    assert call(app, "greet", secrets.token_hex(32))[0] == "dropped"
    for command in ("greet", "plugin:app|version", "plugin:opener|open_url",
                    "plugin:window|close"):
        assert call(app, command.replace("|", "%7C"), key,
                    body_js='JSON.stringify({name: "x", url: "https://example.com/"})'
                    ) == refused(command), command
    lines = wait_for_drop_lines(app, 2)
    assert lines == [DROP_LINE + f"missing or wrong key (origin {base})"] * 2

    # Back in the app, the bridge is there again and answers.
    app.back()
    WebDriverWait(app, DEADLINE).until(
        lambda d: d.execute_script("return typeof window.__DREMIN_INTERNALS__") == "object")
    assert greets(app)


# ---- a frame of another origin inside the app page ----

FRAME_PAGE = """<!doctype html><title>frame</title>
<script>
  window.handed = [];
  window.addEventListener("message", (event) => { window.handed.push(event.data); });
</script>"""


def test_a_frame_of_another_origin_cannot_call_with_anything_the_parent_hands_it(
        app, loopback_server):
    base, www = loopback_server
    (www / "frame.html").write_text(FRAME_PAGE)
    key = read_ipc_key(app.ravo.pid())
    app.execute_script("""
        const frame = document.createElement("iframe");
        frame.id = "other";
        frame.src = arguments[0];
        document.body.appendChild(frame);
    """, base + "/frame.html")
    app.switch_to.frame("other")
    WebDriverWait(app, DEADLINE).until(
        lambda d: d.execute_script("return Array.isArray(window.handed)"))
    app.switch_to.default_content()

    # The best the parent has is its invoke function: it cannot be sent to another frame.
    sent = app.execute_script("""
        const [frame, key, guess] = [document.getElementById("other").contentWindow,
                                     arguments[0], arguments[1]];
        const outcome = [];
        for (const value of [window.__DREMIN_INTERNALS__.invoke, window.__DREMIN_INTERNALS__]) {
            try { frame.postMessage(value, "*"); outcome.push("sent"); }
            catch (e) { outcome.push(e.name); }
        }
        frame.postMessage({key}, "*");
        frame.postMessage({key: guess}, "*");
        return outcome;
    """, key, secrets.token_hex(32))
    assert sent == ["DataCloneError", "DataCloneError"]

    app.switch_to.frame("other")
    handed = WebDriverWait(app, DEADLINE).until(
        lambda d: (lambda h: h if len(h) == 2 else None)(d.execute_script("return window.handed")))
    real, guessed = handed[0]["key"], handed[1]["key"]
    assert real == key
    assert call(app, "greet", guessed)[0] == "dropped"
    for command in ("greet", "plugin:app|version", "plugin:opener|open_url"):
        assert call(app, command.replace("|", "%7C"), real,
                    body_js='JSON.stringify({name: "x", url: "https://example.com/"})'
                    ) == refused(command), command
    app.switch_to.default_content()
    assert wait_for_drop_lines(app, 1) == [DROP_LINE + f"missing or wrong key (origin {base})"]
    assert greets(app)


# ---- wrong, missing and borrowed keys ----

def key_of_another_process(tmp_path, xdg_home):
    """The key of a second instance of the app, which is then ended."""
    run_dir = tmp_path / "other-run"
    run_dir.mkdir()
    driver, server = start_driver(run_dir, xdg_home)
    try:
        WebDriverWait(driver, DEADLINE).until(
            lambda d: d.execute_script("return document.readyState") == "complete")
        pid = int((run_dir / "pid").read_text())
        return read_ipc_key(pid)
    finally:
        driver.quit()
        server.terminate()
        server.wait()


def test_calls_with_a_wrong_missing_or_borrowed_key_are_dropped_with_one_line_each(
        app, tmp_path, xdg_home):
    key = read_ipc_key(app.ravo.pid())
    other = key_of_another_process(tmp_path, xdg_home)
    assert other != key
    cases = [
        ("greet?payload=json", "no key"),
        ("greet?key=&payload=json", "an empty key"),
        (f"greet?key={other}&payload=json", "the key of another process"),
        (f"greet?key={key[:-1]}&payload=json", "one character short"),
        (f"greet?key={key}0&payload=json", "one character too many"),
        (f"greet?key={key.upper()}&payload=json", "upper case"),
        ("greet?key=" + "".join(f"%{ord(c):02X}" for c in key) + "&payload=json",
         "percent-encoded"),
        (f"greet?key={'0' * 64}&key={key}&payload=json", "the real key second"),
        (f"greet?payload=json&k%65y={key}", "an encoded parameter name"),
        (f"greet%3Fkey={key}%26payload=json", "the query inside the command name"),
    ]
    outcomes = [(why, post(app, ENDPOINT + path)[0]) for path, why in cases]
    assert outcomes == [(why, "dropped") for _, why in cases]
    lines = wait_for_drop_lines(app, len(cases))
    assert lines == [DROP_LINE + "missing or wrong key (origin dremin://localhost)"] * len(cases)
    # The key in the body instead of the address, and a call that is not a POST.
    assert call(app, "greet", None, body_js=f'JSON.stringify({{key: "{key}", name: "x"}})'
                )[0] == "dropped"
    assert app.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch(arguments[0]).then(() => done("answered"), () => done("dropped"));
    """, f"{ENDPOINT}greet?key={key}&payload=json") == "dropped"
    lines = wait_for_drop_lines(app, len(cases) + 2)
    assert lines[len(cases):] == [
        DROP_LINE + "missing or wrong key (origin dremin://localhost)",
        DROP_LINE + "not a call from a page"]
    assert greets(app)
    assert len(drop_lines(app)) == len(cases) + 2


# ---- malformed envelopes ----

DEEP = 100_000
BIG = 64 << 20  # 64 MiB
BIG_DEADLINE = 180  # for one 64 MiB round trip in a sanitizer build


def invalid(command, message):
    return ("answered", 400, f'"invalid arguments for command {command}: {message}"')


def not_json(command="greet"):
    return ("answered", 400, re.compile(
        rf'^"invalid arguments for command {command}: the arguments are not valid JSON: .+"$'))


def name_error(message):
    return ("answered", 400, f'"invalid args `name` for command `greet`: {message}"')


MISSING_NAME = "command greet missing required key name"
BYTES_FOR_NAME = "command greet expected a value for key name but the IPC call used a bytes payload"
UTF8_BYTES = 'new Uint8Array([0x7b, 0x22, 0x6e, 0x61, 0x6d, 0x65, 0x22, 0x3a, 0x22, %s, 0x22, 0x7d])'

MALFORMED = [
    # (what, command path, payload kind, body, expected outcome)
    ("not JSON", "greet", "json", '"{name: Lan}"', not_json()),
    ("an empty body", "greet", "json", '""', not_json()),
    ("two documents", "greet", "json", '"{} {}"', not_json()),
    ("an array", "greet", "json", '"[1, 2]"', name_error(MISSING_NAME)),
    ("a string", "greet", "json", '"\\"Lan\\""', name_error(MISSING_NAME)),
    ("null", "greet", "json", '"null"', name_error(MISSING_NAME)),
    ("a number for the name", "greet", "json", '"{\\"name\\": 42}"',
     name_error("invalid type: integer `42`, expected a borrowed string")),
    ("an object for the name", "greet", "json", '"{\\"name\\": {}}"',
     name_error("invalid type: map, expected a borrowed string")),
    ("bytes for greet", "greet", "bytes", "new Uint8Array([1, 2, 3])", name_error(BYTES_FOR_NAME)),
    ("an unknown payload kind", "greet", "xml", '"{}"', invalid("greet", 'unknown payload kind \\"xml\\"')),
    ("no payload kind", "greet", None, '"{}"', invalid("greet", 'unknown payload kind \\"\\"')),
    ("nested 100,000 deep", "greet", "json", f'"[".repeat({DEEP}) + "]".repeat({DEEP})',
     invalid("greet", "the arguments are nested too deeply")),
    ("objects nested 100,000 deep", "greet", "json",
     f'"{{\\"name\\":".repeat({DEEP}) + "1" + "}}".repeat({DEEP})',
     invalid("greet", "the arguments are nested too deeply")),
    ("unbalanced nesting", "greet", "json", f'"{{\\"name\\": " + "[".repeat({DEEP})',
     invalid("greet", "the arguments are nested too deeply")),
    ("invalid UTF-8 in a string", "greet", "json", UTF8_BYTES % "0xff, 0xfe", not_json()),
    ("an overlong encoding", "greet", "json", UTF8_BYTES % "0xc0, 0xaf", not_json()),
    ("a lone surrogate escape", "greet", "json", '"{\\"name\\": \\"\\\\ud800\\"}"', not_json()),
    ("invalid UTF-8 in the command", "gr%FFeet", "json", '"{}"',
     ("answered", 400, '"Command gr\ufffdeet not found"')),
    ("a NUL after the command", "greet%00", "json", '"{\\"name\\": \\"x\\"}"',
     ("answered", 400, '"Command greet\\u0000 not found"')),
    ("a NUL before the command", "%00greet", "json", '"{\\"name\\": \\"x\\"}"',
     ("answered", 400, '"Command \\u0000greet not found"')),
    ("a NUL inside a facility command", "plugin:app%7Cversion%00", "json", '"{}"',
     refused("plugin:app|version\\u0000")),
    ("a NUL inside a facility name", "plugin:app%00%7Cversion", "json", '"{}"',
     refused("plugin:app\\u0000|version")),
    ("an empty command", "", "json", '"{}"', ("answered", 400, '"Command  not found"')),
    ("a broken escape in the command", "gr%zzeet%", "json", '"{}"',
     ("answered", 400, '"Command gr%zzeet% not found"')),
    ("a long command", "g" * 65536, "json", '"{}"',
     ("answered", 400, len('"Command  not found"') + 65536)),
    ("64 MiB that is not JSON", "greet", "json", f'"x".repeat({BIG})', not_json()),
    ("64 MiB of bytes", "greet", "bytes", f"new Uint8Array({BIG})", name_error(BYTES_FOR_NAME)),
    ("a 64 MiB name", "greet", "json", f'JSON.stringify({{name: "a".repeat({BIG})}})',
     ("answered", 200, len('"Chào ' + GREETING_TAIL + '"') + BIG)),
]


def peak_memory_kib(pid):
    status = pathlib.Path(f"/proc/{pid}/status").read_text()
    return int(re.search(r"^VmHWM:\s+(\d+) kB", status, re.M).group(1))


def test_malformed_envelopes_get_an_error_never_a_crash_hang_or_blow_up(app):
    key = read_ipc_key(app.ravo.pid())
    pid = app.ravo.pid()
    before = peak_memory_kib(pid)
    for what, path, payload, body, expected in MALFORMED:
        outcome = call(app, path, key, payload=payload, body_js=body, timeout=BIG_DEADLINE)
        if isinstance(expected[2], re.Pattern):
            assert outcome[:2] == expected[:2] and expected[2].match(outcome[2]), (what, outcome)
        else:
            assert outcome == expected, what
        assert greets(app), what
    # Every envelope passed the key check, so none was dropped.
    assert drop_lines(app) == []
    # The largest request held a few copies of 64 MiB at once, not a multiple beyond reason.
    assert peak_memory_kib(pid) - before < 16 * BIG // 1024


# ---- the opener ----

def test_the_opener_runs_no_shell_and_refuses_what_a_handler_could_take_as_an_option(
        opener_app, tmp_path):
    app = opener_app
    marker = tmp_path / "shell-ran"
    # Shell syntax in an allowed address reaches the handler as one argument, unchanged.
    url = (f"https://example.com/a;touch${{IFS}}{marker}-1|touch${{IFS}}{marker}-2"
           f"&$(touch${{IFS}}{marker}-3)`touch${{IFS}}{marker}-4`'\"<>")
    assert invoke(app, "plugin:opener|open_url", {"url": url}) == ("ok", None)
    assert app.recorder.wait_for(1) == [url]
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.startswith("shell-ran")) == []

    for text in ("-x", "--help", "--new-window=https://example.com/", "-https://example.com/"):
        assert invoke(app, "plugin:opener|open_url", {"url": text}) == (
            "error", f"Not allowed to open url {text}"), text
        assert invoke(app, "plugin:opener|reveal_item_in_dir", {"paths": [text]}) == (
            "error", f"reveal_item_in_dir: `{text}` is not an absolute path"), text
    # Only the one allowed address ever reached the handler.
    assert invoke(app, "plugin:opener|open_url", {"url": "https://example.com/last"}) == ("ok", None)
    assert app.recorder.wait_for(2) == [url, "https://example.com/last"]
