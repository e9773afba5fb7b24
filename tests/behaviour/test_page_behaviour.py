"""What the app's page can see of the app, written once and run on both builds: the Linux
window (WebKitGTK, through WebKitWebDriver) and ravo.exe under Wine with the Chromium-backed
WebView2 runtime (through DevTools). One app serves the whole module: no case changes the
app's state, only the document's.

Each table is a list of cases. A case that cannot hold on one platform names it with the
reason (see `case`), and is an expected failure there: it must still fail, so the mark goes
when the platform catches up."""
import json
import pathlib

import pytest

from cases import DREMIN_VERSION, RAVO_VERSION, case, greeting
from drivers import RELOADED

SERVED_NAMES = json.loads(
    (pathlib.Path(__file__).resolve().parents[2] / "ui" / "served_names.json").read_text())

# ---- the greeting ----

CONTROL_CHARACTERS = "".join(chr(code) for code in range(1, 32)) + "\x7f"
LONG_NAME = "Nguyễn Thị Lan 🌸 " * 4800  # 112.5 KiB of UTF-8

NAMES = [
    case("empty", ""),
    case("spaces kept", "  Lan  "),
    case("plain", "Minh"),
    case("markup", "<b>Lan</b> & <i>Minh</i>"),
    case("script end", "</script><!-- x"),
    case("precomposed", "Nguyễn"),
    case("decomposed", "Nguye\u0302\u0303n"),
    case("cjk and emoji", "李小龍 🌸 👩‍👩‍👧"),
    case("quotes and backslashes", 'quote " apostrophe \' backslash \\ \\" \\\\'),
    case("newlines and tabs", "a\nb\r\nc\td"),
    case("mixed", "李小龍 🌸 \" \\ \n"),
    case("control characters", CONTROL_CHARACTERS),
    case("line and paragraph separators", "a\u2028b\u2029c"),
    case("looks like a call", '{"name":"x","cmd":"plugin:app|exit"}'),
    case("long", LONG_NAME),
]


@pytest.mark.parametrize("name", NAMES)
def test_a_name_comes_back_greeted_unchanged(page, name):
    assert page.invoke("greet", {"name": name}) == ("ok", greeting(name))


MESSAGE = "document.getElementById('greet-msg').textContent"
SHOWN = "[document.getElementById('greet-msg').textContent," \
        " document.getElementById('greet-msg').childElementCount, location.href]"
SUBMIT_BY_BUTTON = """(() => {
    document.getElementById('greet-input').value = arg;
    document.querySelector('button[type=submit]').click();
    return true;
})()"""

FORM_NAMES = [
    case("plain", "Lan"),
    case("empty", ""),
    case("spaces kept", "  Lan  "),
    case("markup shown literally", "<b>Lan</b> & <i>Minh</i>"),
    case("cjk and emoji", "李小龍 🌸"),
    case("long", LONG_NAME),
]


@pytest.mark.parametrize("name", FORM_NAMES)
def test_the_form_shows_the_greeting_as_text(page, name):
    # Another greeting first, so the one awaited is this submission's.
    page.evaluate(SUBMIT_BY_BUTTON, "trước")
    page.wait_for("the first greeting", f"{MESSAGE} === arg", greeting("trước"))
    page.evaluate(SUBMIT_BY_BUTTON, name)
    page.wait_for("the greeting", f"{MESSAGE} === arg", greeting(name))
    # Shown as text only, and the submission neither navigated nor reloaded the page.
    assert page.evaluate(SHOWN) == [greeting(name), 0, page.origin + "/index.html"]


TYPED_NAMES = [
    # (the name typed, whether Enter submits it rather than the button)
    case("by the button", "Lan", False),
    case("by enter", "Minh", True),
    case("non-ascii", "Nguyễn Thị Lan", True),
    case("cjk", "李小龍", True),
    case("spaces and markup", " <b>a</b> & b ", False),
]


@pytest.mark.parametrize("name, by_enter", TYPED_NAMES)
def test_a_name_typed_from_the_keyboard_is_greeted(page, name, by_enter):
    page.evaluate(SUBMIT_BY_BUTTON, "trước")
    page.wait_for("the first greeting", f"{MESSAGE} === arg", greeting("trước"))
    page.type_text("#greet-input", name)
    assert page.evaluate("document.getElementById('greet-input').value") == name
    if by_enter:
        page.press_enter("#greet-input")
    else:
        page.evaluate("(document.querySelector('button[type=submit]').click(), true)")
    page.wait_for("the greeting", f"{MESSAGE} === arg", greeting(name))
    assert page.evaluate(SHOWN) == [greeting(name), 0, page.origin + "/index.html"]
    # The field keeps the name.
    assert page.evaluate("document.getElementById('greet-input').value") == name


# ---- calls and their answers ----

IDENTIFIER = "vn.kelvo.dremin.ravo"


def refused(command):
    return ("error", f"Command {command} not allowed by ACL")


def not_found(command):
    return ("error", f"Command {command} not found")


CALLS = [
    # granted
    case("window title", "plugin:window|title", None, ("ok", "Talvenor ravo")),
    case("app version", "plugin:app|version", {}, ("ok", RAVO_VERSION)),
    case("app name", "plugin:app|name", None, ("ok", "Talvenor Ravo")),
    case("app identifier", "plugin:app|identifier", None, ("ok", IDENTIFIER)),
    case("shell version", "plugin:app|dremin_version", None, ("ok", DREMIN_VERSION)),
    case("several windows", "plugin:app|supports_multiple_windows", None, ("ok", True)),
    case("resizable", "plugin:window|is_resizable", None, ("ok", True)),
    case("decorated", "plugin:window|is_decorated", None, ("ok", True)),
    case("closable", "plugin:window|is_closable", None, ("ok", True)),
    case("visible", "plugin:window|is_visible", None, ("ok", True)),
    case("all windows", "plugin:window|get_all_windows", None, ("ok", ["main"])),
    case("inner size", "plugin:window|inner_size", None, ("ok", {"width": 800, "height": 600})),
    case("web view size", "plugin:webview|webview_size", None,
         ("ok", {"width": 800, "height": 600})),
    case("all web views", "plugin:webview|get_all_webviews", None,
         ("ok", [{"label": "main", "windowLabel": "main"}])),
    case("greet", "greet", {"name": "Lan", "extra": 1}, ("ok", greeting("Lan"))),
    # refused, with the exact texts
    case("close the window", "plugin:window|close", None, refused("plugin:window|close")),
    case("retitle the window", "plugin:window|set_title", {"value": "Đổi"},
         refused("plugin:window|set_title")),
    case("exit", "plugin:app|exit", {"code": 3}, refused("plugin:app|exit")),
    case("drag the window", "plugin:window|start_dragging", None,
         refused("plugin:window|start_dragging")),
    case("open a path", "plugin:opener|open_path", {"path": "/tmp"},
         refused("plugin:opener|open_path")),
    case("unknown facility", "plugin:teleport|go", None, refused("plugin:teleport|go")),
    # unknown commands: only the exact name is handled
    case("capitalised", "Greet", {"name": "x"}, not_found("Greet")),
    case("upper case", "GREET", {"name": "x"}, not_found("GREET")),
    case("leading space", " greet", {"name": "x"}, not_found(" greet")),
    case("trailing space", "greet ", {"name": "x"}, not_found("greet ")),
    case("longer", "greetings", {"name": "x"}, not_found("greetings")),
    case("unknown", "unknown", {"name": "x"}, not_found("unknown")),
    case("unknown without arguments", "no_such_command", None, not_found("no_such_command")),
    # granted but not for this platform, or with arguments that are wrong
    case("template tray icon", "plugin:tray|set_icon_as_template", {"rid": 1, "asTemplate": True},
         ("error", "plugin:tray|set_icon_as_template is not supported on this platform")),
    case("activity name", "plugin:window|activity_name", None,
         ("error", "plugin:window|activity_name is not supported on this platform")),
    case("folder escape", "plugin:path|resolve_directory", {"directory": "appData", "path": "../x"},
         ("error", "invalid args `path` for command `resolve_directory`: "
                   "must be relative and stay inside the folder")),
    case("unknown folder", "plugin:path|resolve_directory", {"directory": "nowhere"},
         ("error", "invalid args `directory` for command `resolve_directory`: "
                   "unknown folder `nowhere`")),
    case("event name", "plugin:event|emit", {"event": "bad name!"},
         ("error", "invalid args `event` for command `emit`: event names may only hold letters, "
                   "digits, \"-\", \"/\", \":\" and \"_\"")),
    case("image id", "plugin:image|size", {"rid": 999}, ("error", "image resource 999 not found")),
]


@pytest.mark.parametrize("command, args, answer", CALLS)
def test_a_call_gets_its_answer(page, command, args, answer):
    assert page.invoke(command, args) == answer


GREET_ARGS = "invalid args `name` for command `greet`: "
BYTES_FOR_NAME = "command greet expected a value for key name but the IPC call used a bytes payload"

ARGUMENT_ERRORS = [
    # (the arguments, or a JavaScript expression for them; what is wrong)
    case("none", {}, None, "command greet missing required key name"),
    case("other case", {"Name": "Lan"}, None, "command greet missing required key name"),
    case("integer", {"name": 42}, None, "invalid type: integer `42`, expected a borrowed string"),
    case("negative", {"name": -7}, None, "invalid type: integer `-7`, expected a borrowed string"),
    case("float", {"name": 1.5}, None,
         "invalid type: floating point `1.5`, expected a borrowed string"),
    case("null", {"name": None}, None, "invalid type: null, expected a borrowed string"),
    case("boolean", {"name": True}, None, "invalid type: boolean `true`, expected a borrowed string"),
    case("sequence", {"name": ["Lan"]}, None, "invalid type: sequence, expected a borrowed string"),
    case("map", {"name": {"first": "Lan"}}, None, "invalid type: map, expected a borrowed string"),
    case("array", [1, 2], None, "command greet missing required key name"),
    case("bytes", None, "new Uint8Array([1, 2, 3])", BYTES_FOR_NAME),
]


@pytest.mark.parametrize("args, raw_args_js, wrong", ARGUMENT_ERRORS)
def test_an_argument_error_names_what_is_wrong(page, args, raw_args_js, wrong):
    assert page.invoke("greet", args, raw_args_js) == ("error", GREET_ARGS + wrong)


def test_calls_made_together_get_their_own_replies_in_order(page):
    names = ["A", "B", "C", "D", "E", "F", "G"]
    # Each reply settles the call it answers, and the replies come in the calls' order.
    outcome = page.evaluate("""(async () => {
        const invoke = window.__DREMIN_INTERNALS__.invoke;
        const order = [];
        const calls = arg.map((name, i) => (i % 3 === 2
            ? invoke("Greet", {name}) : invoke("greet", {name})).then(
                (value) => { order.push(name); return ["ok", value]; },
                (error) => { order.push(name); return ["error", error]; }));
        return [await Promise.all(calls), order];
    })()""", names)
    assert outcome == [[["error", "Command Greet not found"] if i % 3 == 2
                        else ["ok", greeting(name)] for i, name in enumerate(names)], names]


def test_refused_calls_leave_the_window_and_the_greeting_as_they_were(page):
    page.evaluate(SUBMIT_BY_BUTTON, "Lan")
    page.wait_for("the greeting", f"{MESSAGE} === arg", greeting("Lan"))
    for command in ("plugin:window|close", "plugin:window|set_title", "Greet"):
        assert page.invoke(command, {"value": "Đổi", "name": "x"})[0] == "error"
    assert page.invoke("plugin:window|title") == ("ok", "Talvenor ravo")
    assert page.evaluate(f"[{MESSAGE}, document.title]") == [greeting("Lan"), "Talvenor ravo"]


# ---- the local origin's answers ----

PAGE_TITLE = "<h1>Talvenor ravo</h1>"
FETCH = """Promise.all(arg.map((path) => fetch(path).then(async (response) => ({
    status: response.status,
    type: response.headers.get('content-type'),
    cors: response.headers.get('access-control-allow-origin'),
    policy: response.headers.get('content-security-policy'),
    body: await response.text(),
}))))"""

# (the path asked for, the type it is answered with, what answers it: "page" for the page
# document, else the served file's own name)
ASSETS = [
    case("root", "/", "text/html", "page"),
    case("page", "/index.html", "text/html", "page"),
    case("page without extension", "/index", "text/html", "page"),
    case("query and fragment", "/index.html?x=1&y=%20#top", "text/html", "page"),
    case("percent-encoded", "/%69ndex.html", "text/html", "page"),
    case("dot segments", "/./assets/../index.html", "text/html", "page"),
    case("folder", "/assets/", "text/html", "page"),
    case("script", "/" + SERVED_NAMES["script"], "text/javascript", "script"),
    case("style sheet", "/" + SERVED_NAMES["style"], "text/css", "style"),
    # A path with no file gets the page document, typed by the path asked for.
    case("missing text file", "/no/such/file.txt", "text/plain", "page"),
    case("missing data file", "/missing.json", "application/json", "page"),
    case("missing style sheet", "/missing.css", "text/css", "page"),
    case("missing module", "/missing.mjs", "text/javascript", "page"),
    case("missing image", "/missing.svg", "image/svg+xml", "page"),
    case("missing upper case", "/INDEX.HTML", "text/html", "page"),
    case("missing without extension", "/nothing", "text/html", "page"),
    case("missing non-ascii", "/th%C6%B0%20m%E1%BB%A5c/t%E1%BB%87p.txt", "text/plain", "page"),
]


@pytest.fixture(scope="module")
def served_bodies(page):
    """What the page's own script and style sheet load, as the page references them."""
    paths = page.evaluate("['/index.html', document.querySelector('script[src]').getAttribute('src'),"
                          " document.querySelector('link[rel=stylesheet]').getAttribute('href')]")
    return dict(zip(["page", "script", "style"],
                    [answer["body"] for answer in page.evaluate(FETCH, paths)]))


@pytest.mark.parametrize("path, content_type, served", ASSETS)
def test_the_local_origin_answers_a_path_by_its_rules(page, served_bodies, path, content_type,
                                                      served):
    answer = page.evaluate(FETCH, [path])[0]
    assert answer == {"status": 200, "type": content_type, "cors": page.origin, "policy": None,
                      "body": served_bodies[served]}


def test_the_served_files_are_the_pages_own(page, served_bodies):
    assert PAGE_TITLE in served_bodies["page"]
    assert served_bodies["script"] and served_bodies["script"] != served_bodies["page"]
    assert ".row" in served_bodies["style"]
    assert page.evaluate("[location.href, document.querySelector('h1').textContent,"
                         " getComputedStyle(document.querySelector('.row')).display]") == [
        page.origin + "/index.html", "Talvenor ravo", "flex"]


def test_every_answer_has_the_same_header_names(page):
    # The shell's headers only: nothing the platform adds or drops on the way.
    names = page.evaluate("""Promise.all(arg.map((path) => fetch(path).then(
        (response) => [...response.headers.keys()].sort())))""",
                          ["/index.html", "/no/such/file.txt", "/" + SERVED_NAMES["script"]])
    assert names == [["access-control-allow-origin", "content-type"]] * 3


# ---- events ----

LISTEN_AND_EMIT = """(async () => {
    const events = window.__DREMIN__.event;
    const heard = [];
    let arrived;
    const heardOne = new Promise((resolve) => { arrived = resolve; });
    const stop = await events.listen("ravo:ping", (event) => { heard.push(event.payload);
                                                               arrived(); });
    await events.emit("ravo:ping", arg);
    await heardOne;
    await stop();
    return heard;
})()"""

PAYLOADS = [
    case("markup and nul", {"text": "</script><b>\u0000'\"", "n": 1}),
    case("number", 2),
    case("zero", 0),
    case("false", False),
    case("empty text", ""),
    case("text", "Chào 李小龍 🌸 \u2028\n\\"),
    case("nested", {"a": [1, {"b": None, "c": [True, 1.5, -3]}], "đ": {"": "x"}}),
    case("list", ["a", 1, None, [], {}]),
    case("long text", "x" * 65536),
]


@pytest.mark.parametrize("payload", PAYLOADS)
def test_an_event_reaches_the_listening_document_as_sent(page, payload):
    assert page.evaluate(LISTEN_AND_EMIT, payload) == [payload]


def test_events_stop_at_unlisten_and_reach_the_document_after_a_reload(page):
    # After unlistening nothing more is heard; a later event on another listener shows that
    # those sent before it have been delivered.
    assert page.evaluate("""(async () => {
        const events = window.__DREMIN__.event;
        const heard = [];
        let later;
        const laterArrived = new Promise((resolve) => { later = resolve; });
        const stop = await events.listen("ravo:ping", (event) => heard.push(event.payload));
        await events.listen("ravo:later", () => later());
        await stop();
        await events.emitTo("main", "ravo:ping", 2);
        await events.emit("ravo:ping", 3);
        await events.emit("ravo:later", null);
        await laterArrived;
        return heard;
    })()""") == []
    # The page loads again: a new document, through the shell's navigation and its handler.
    page.reload()
    for payload in ({"text": "</script>", "n": 1}, 2):
        assert page.evaluate(LISTEN_AND_EMIT, payload) == [payload]
    assert page.invoke("greet", {"name": "Lan"}) == ("ok", greeting("Lan"))


# ---- navigation ----

# Where the page's own script tries to take the top document; none of it is the app's origin.
# Under WebDriver the Linux window lets a main-frame http(s) load through unless it came from
# a click: the driver's own loads cannot be told from a page script's there. Tried, the
# window would leave the app's page for the rest of the module.
DRIVEN_LOADS_PASS = {"linux": "under WebDriver, http(s) loads that are not clicks pass as the "
                              "driver's own"}
# Chromium itself refuses a page's own top-level navigation to a data: address, before the
# shell is asked: the page stays, with nothing the shell could report.
ENGINE_REFUSES_DATA = {"windows": "the engine refuses a top-level data: navigation before the "
                                  "shell is asked, so no refusal is reported"}
AWAY = [
    case("html data", "data:text/html,<title>data</title>", not_run_on=ENGINE_REFUSES_DATA),
    case("text data", "data:text/plain;base64,aGk=", not_run_on=ENGINE_REFUSES_DATA),
    case("another origin", "https://elsewhere.invalid/page", not_run_on=DRIVEN_LOADS_PASS),
    case("loopback", "http://127.0.0.1:9/page", not_run_on=DRIVEN_LOADS_PASS),
]


@pytest.mark.parametrize("address", AWAY)
def test_the_top_document_stays_on_the_app_origin(page, address):
    refusal = (f"dremin: refused a navigation of the window main to {address} "
               "(not the application's origin)")
    earlier = sum(refusal in line for line in page.stderr_lines())
    page.evaluate("(window.stayed = true, location.href = arg, true)", address)
    page.wait_for_log(refusal, count=earlier + 1)
    assert page.evaluate("[window.stayed, location.href]") == [True, page.origin + "/index.html"]
    assert page.invoke("plugin:app|version") == ("ok", RAVO_VERSION)


def test_a_navigation_within_the_app_origin_loads_the_page_again(page):
    page.evaluate("(window.__behaviourBeforeReload = true, location.href = arg, true)",
                  page.origin + "/index.html?again")
    page.wait_for("the page again", "location.search === '?again' && " + RELOADED)
    assert page.invoke("greet", {"name": "lại"}) == ("ok", greeting("lại"))
    page.evaluate("(window.__behaviourBeforeReload = true, location.href = arg, true)",
                  page.origin + "/index.html")
    page.wait_for("the page", "location.search === '' && " + RELOADED)
