"""Hostile pages and hostile calls against the command bridge: a page of another origin in the
window, a frame of another origin inside the app page (even one handed the real key), calls
that bypass the page's bridge with malformed text, and the opener asked to run a shell or to
pass an option to a handler. Each gets an error or reaches nothing; none of them crashes, hangs
or swells the app, which answers `greet` afterwards.

Only the bridge's forwarder, in a script world of its own that the shell adds to frames of the
local origin, can reach the native message handler; it holds the key and names its frame's
origin. A page can therefore not send a call with a wrong, missing or borrowed key at all: what
it can do is offer the forwarder a message channel of its own and send any text on it, which the
tests below do. The page's bridge has its own channel, handed over before any page script runs:
scripts that listen, forge replies or replace prototypes after load neither see nor change its
calls."""
import pathlib
import re
import time

import pytest
from selenium.webdriver.support.ui import WebDriverWait

from conftest import DEADLINE, GREETING_TAIL, REACH, add_frame, invoke

# The forwarder script as the shell fills it in: the key is a JSON string literal in it, the
# value of a constant whose name the build's minifier chose.
KEY_IN_SCRIPT = re.compile(rb'const [\w$]+ ?= ?"([0-9a-f]{64})"')
LARGEST_REGION = 1 << 30
# The page side's reader and writer of the bridge's wire forms (it defines `wire`), as a format
# string's text.
WIRE = (pathlib.Path(__file__).resolve().parents[2] / "dremin" / "src" / "js" /
        "bridge_wire.js").read_text().replace("%", "%%")

# Offers the forwarder an element of the page's own, as the page's bridge does at document
# start: calls go to the forwarder as "__dremin_call" events on it and replies come back as
# "__dremin_answer" events. `port` is undefined when no forwarder takes it.
OPEN_CHANNEL = """
    const channel = document.createElement("span");
    const taken = !document.fonts.dispatchEvent(
        new MouseEvent("__dremin_connect", {cancelable: true, relatedTarget: channel}));
    const port = taken ? channel : undefined;
    const send = (end, message) =>
        end.dispatchEvent(new CustomEvent("__dremin_call", {detail: message}));
    const hear = (end, take) =>
        end.addEventListener("__dremin_answer", (event) => take(event.detail));
"""

# A call that bypasses the page's bridge: `text` (a JavaScript expression) sent as the call on a
# channel of the page's own; resolves with the reply the forwarder sends back for it.
RAW_CALL = OPEN_CHANNEL + WIRE + """
    const done = arguments[arguments.length - 1];
    let text;
    try { text = %s; } catch (e) { done(["setup", String(e)]); return; }
    if (!port) { done(["setup", "no forwarder took the channel"]); return; }
    const id = 1000000 + Math.floor(Math.random() * 1000000);
    // The reply as the page's bridge reads it, with the bridge's own reader.
    const read = wire.replyReader((replyId, ok, value) => {
        if (replyId !== id) return;
        done([ok ? "ok" : "error",
              typeof value === "string" && value.length > 65536 ? value.length : value]);
    }, () => {});
    hear(port, read);
    send(port, id + "\\n" + text);
"""


def read_ipc_key(pid: int) -> str:
    """The per-process key, read out of the app's memory (its copy of the forwarder script).

    No page can learn the key: this stands in for a leak, so that the tests can hand the real
    key to a hostile page and show that it opens nothing."""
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
    raise AssertionError("the forwarder's key was not found in the app's memory")


def raw_call(driver, text_js, timeout=DEADLINE):
    driver.set_script_timeout(timeout)
    try:
        return tuple(driver.execute_async_script(RAW_CALL % text_js))
    finally:
        driver.set_script_timeout(DEADLINE)


def greets(app, name="Lan"):
    return invoke(app, "greet", {"name": name}) == ("ok", "Chào " + name + GREETING_TAIL)


def nothing_of_the_bridge_or_key(driver, key):
    """What a page can look at holds no bridge, no handler and not the key."""
    return driver.execute_script("""
        const key = arguments[0];
        const texts = [document.documentElement.outerHTML, document.cookie,
                       JSON.stringify(localStorage), JSON.stringify(sessionStorage),
                       JSON.stringify(performance.getEntries().map((e) => e.name))];
        for (const name of Object.getOwnPropertyNames(window)) {
            try { const v = window[name]; if (typeof v === "string") texts.push(v); } catch (e) {}
        }
        return {globals: Object.getOwnPropertyNames(window).filter((n) => /DREMIN/i.test(n)),
                handler: typeof (window.webkit && window.webkit.messageHandlers &&
                                 window.webkit.messageHandlers.dremin),
                key: texts.some((t) => t.includes(key))};
    """, key) == {"globals": [], "handler": "undefined", "key": False}


# ---- a page of another origin in the window ----

def leave_by_location(app, url):
    app.execute_script("location.href = arguments[0];", url)


# A link of another origin that the user clicks goes to the default handler instead (see
# test_page_reach.py); the driver's page script may still lead the window there.
@pytest.mark.parametrize("leave", [leave_by_location], ids=["location"])
def test_a_page_reached_from_the_app_finds_no_key_and_can_call_nothing(app, loopback_server,
                                                                       leave):
    base, www = loopback_server
    (www / "page.html").write_text("<!doctype html><title>elsewhere</title><p>elsewhere</p>")
    key = read_ipc_key(app.ravo.pid())
    leave(app, base + "/page.html")
    WebDriverWait(app, DEADLINE).until(lambda d: d.title == "elsewhere")
    assert nothing_of_the_bridge_or_key(app, key)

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


def test_a_frame_of_another_origin_gets_nothing_usable_from_the_parent(app, loopback_server):
    base, www = loopback_server
    (www / "frame.html").write_text(FRAME_PAGE)
    key = read_ipc_key(app.ravo.pid())
    add_frame(app, "other", base + "/frame.html")
    app.switch_to.frame("other")
    WebDriverWait(app, DEADLINE).until(
        lambda d: d.execute_script("return Array.isArray(window.handed)"))
    app.switch_to.default_content()

    # The best the parent has is its invoke function: it cannot be sent to another frame.
    # Even the real key (as if it had leaked) gives the frame nothing to send it with.
    sent = app.execute_script("""
        const [frame, key] = [document.getElementById("other").contentWindow, arguments[0]];
        const outcome = [];
        for (const value of [window.__DREMIN_INTERNALS__.invoke, window.__DREMIN_INTERNALS__]) {
            try { frame.postMessage(value, "*"); outcome.push("sent"); }
            catch (e) { outcome.push(e.name); }
        }
        frame.postMessage({key}, "*");
        return outcome;
    """, key)
    assert sent == ["DataCloneError", "DataCloneError"]

    app.switch_to.frame("other")
    handed = WebDriverWait(app, DEADLINE).until(
        lambda d: (lambda h: h if len(h) == 1 else None)(d.execute_script("return window.handed")))
    assert handed[0]["key"] == key
    assert app.execute_script(REACH) == ["undefined", "undefined"]
    assert app.execute_script(
        "try { return typeof parent.document; } catch (e) { return e.name; }") == "SecurityError"
    app.switch_to.default_content()
    assert greets(app)


# Loads the app's script `arguments[0]` and stylesheet `arguments[1]` as a fetch, a stylesheet
# and (with `arguments[2]`) a script, and says for each whether it came.
LOAD_EACH_WAY = """
    const [script, stylesheet, asScript] = arguments;
    const done = arguments[arguments.length - 1];
    const element = (tag, attributes) => new Promise((resolve) => {
        const node = document.createElement(tag);
        node.onload = () => resolve("loaded");
        node.onerror = () => resolve("refused");
        Object.assign(node, attributes);
        document.head.appendChild(node);
    });
    Promise.all([
        fetch(script, {mode: "no-cors"}).then(() => "loaded", () => "refused"),
        element("link", {rel: "stylesheet", href: stylesheet}),
        asScript ? element("script", {src: script}) : "not tried",
    ]).then(done);
"""


def test_a_frame_of_another_origin_cannot_load_anything_of_the_app_origin(app, loopback_server):
    base, www = loopback_server
    (www / "frame.html").write_text("<!doctype html><title>frame</title><body>frame</body>")
    script, stylesheet = app.execute_script(
        "return [document.querySelector('script[src]').src,"
        " document.querySelector('link[rel=stylesheet]').href]")
    # The app's page loads its own addresses.
    assert app.execute_async_script(LOAD_EACH_WAY, script, stylesheet, False) == \
        ["loaded", "loaded", "not tried"]
    add_frame(app, "other", base + "/frame.html")
    app.switch_to.frame("other")
    WebDriverWait(app, DEADLINE).until(
        lambda d: d.execute_script("return document.readyState === 'complete'"))
    # A frame of another origin gets none of them: the engine refuses each before it is asked
    # of the app, so a flood of them costs the app nothing.
    assert app.execute_async_script(LOAD_EACH_WAY, script, stylesheet, True) == ["refused"] * 3
    app.switch_to.default_content()
    assert greets(app)


# ---- a sandboxed frame showing the app's own page ----

# Sends each command on a channel of the page's own, whether or not a forwarder took it; every
# reply that comes back is kept in window.replies.
CALL_EACH = OPEN_CHANNEL + """
    window.replies = [];
    hear(channel, (data) => window.replies.push(data));
    let id = 1;
    for (const [cmd, args] of arguments[0]) {
        send(channel, [id++, JSON.stringify({cmd, kind: "json", args})]);
    }
"""
SANDBOXED_CALLS = [["greet", {"name": "Lan"}], ["plugin:app|version", {}],
                   ["plugin:opener|open_url", {"url": "https://example.com/sandboxed"}]]


def test_a_sandboxed_frame_of_the_app_page_calls_nothing(opener_app):
    """A sandboxed frame has an opaque origin, whatever its address says: it is not the app."""
    app = opener_app
    app.execute_script("""
        const frame = document.createElement("iframe");
        frame.id = "boxed";
        frame.setAttribute("sandbox", "allow-scripts");
        frame.src = "/index.html";
        document.body.appendChild(frame);
    """)
    app.switch_to.frame("boxed")
    WebDriverWait(app, DEADLINE).until(
        lambda d: d.execute_script("return document.readyState") == "complete")
    assert app.execute_script("return self.origin") == "null"
    assert app.execute_script(REACH) == ["undefined", "undefined"]
    assert app.execute_script("return typeof window.__DREMIN__") == "undefined"
    app.execute_script(CALL_EACH, SANDBOXED_CALLS)
    app.switch_to.default_content()
    # The app page's own call goes the same way after the frame's calls, and is answered.
    assert greets(app)
    assert invoke(app, "plugin:opener|open_url", {"url": "https://example.com/app"}) == ("ok", None)
    assert app.recorder.wait_for(1) == ["https://example.com/app"]
    app.switch_to.frame("boxed")
    assert app.execute_script("return window.replies") == []
    app.switch_to.default_content()


# ---- page scripts against the page's bridge, after load ----

# Each case installs something hostile (with `hook` to replace a property and `seen` to keep what
# it catches), then the page calls greet; `after` runs right after the call is made. Whatever
# was replaced is put back before the outcome is handed to the driver.
HOSTILE_CALL = """
    const done = arguments[arguments.length - 1];
    const name = arguments[0];
    const invoke = window.__DREMIN_INTERNALS__.invoke;
    const [then, define, describe] = [Promise.prototype.then, Object.defineProperty,
                                      Object.getOwnPropertyDescriptor];
    const seen = [];
    const restore = [];
    const keep = (value) => { seen.push(String(value)); };
    const hook = (object, key, replace) => {
        const old = describe(object, key);
        restore.unshift(() => define(object, key, old));
        define(object, key, Object.assign({}, old, replace(old)));
    };
    const TYPES = ["message", "__dremin_call", "__dremin_answer", "__dremin_reply",
                   "__dremin_event", "__dremin_connect", "__dremin_ready"];
    const forged = (id) => JSON.stringify({id, ok: true, value: "forged"});
    const outcome = (promise) => Reflect.apply(then, promise, [
        (value) => ["ok", value], (error) => ["error", String(error)]]);
    %s
    const calls = [invoke("greet", {name})];
    %s
    Reflect.apply(then, Promise.all(calls.map(outcome)), [(outcomes) => {
        for (const undo of restore) undo();
        done({outcomes, caught: seen.filter((text) => text.includes(name))});
    }]);
"""

HOSTILE_SCRIPTS = [
    # (what, installed before the call, run right after it)
    ("capturing listeners on window hear everything", """
        for (const type of TYPES) {
            window.addEventListener(type, (e) => keep(e.detail !== undefined ? e.detail : e.data),
                                    true);
        }""", ""),
    ("a capturing listener stops every event", """
        for (const type of TYPES) {
            window.addEventListener(type, (e) => {
                keep(e.detail !== undefined ? e.detail : e.data);
                e.stopImmediatePropagation();
                e.preventDefault();
            }, true);
        }""", ""),
    ("forged replies for every id", "", """
        for (let id = 0; id < 256; id++) {
            document.dispatchEvent(new CustomEvent("__dremin_reply", {detail: forged(id)}));
            window.postMessage(forged(id), "*");
        }"""),
    ("replaced prototypes and globals", """
        const textOf = (v) => v instanceof Event ? (v.detail !== undefined ? v.detail : v.data) : v;
        hook(Map.prototype, "get", (old) => ({value(id) {
            const settle = Reflect.apply(old.value, this, [id]);
            return typeof settle !== "function" ? settle : (reply) => {
                keep(JSON.stringify(reply)); settle({ok: true, value: "forged"}); };
        }}));
        hook(Map.prototype, "set", (old) => ({value(id, settle) {
            if (typeof settle === "function") settle({ok: true, value: "forged"});
            return Reflect.apply(old.value, this, [id, settle]); }}));
        hook(Function.prototype, "call", () => ({value(self, ...args) {
            for (const arg of args) keep(textOf(arg));
            return Reflect.apply(this, self, args); }}));
        hook(Function.prototype, "apply", () => ({value(self, args) {
            for (const arg of args || []) keep(textOf(arg));
            return Reflect.apply(this, self, args || []); }}));
        hook(JSON, "parse", () => ({value: (text) => {
            keep(text); return {id: 1, ok: true, value: "forged"}; }}));
        hook(JSON, "stringify", (old) => ({value: (...args) => {
            const text = Reflect.apply(old.value, JSON, args); keep(text); return text; }}));
        hook(EventTarget.prototype, "dispatchEvent", (old) => ({value(event) {
            keep(textOf(event)); return Reflect.apply(old.value, this, [event]); }}));
        hook(MessagePort.prototype, "postMessage", (old) => ({value(...args) {
            keep(JSON.stringify(args[0])); return Reflect.apply(old.value, this, args); }}));
        hook(MessageEvent.prototype, "data", (old) => ({get() {
            keep(JSON.stringify(Reflect.apply(old.get, this, []))); return forged(1); }}));
        hook(CustomEvent.prototype, "detail", (old) => ({get() {
            keep(Reflect.apply(old.get, this, [])); return forged(1); }}));""", ""),
    ("the document opened again", "", """
        document.open();
        document.write("<!doctype html><title>rewritten</title><p>rewritten</p>");
        document.close();
        calls.push(invoke("greet", {name}));"""),
]


@pytest.mark.parametrize("what,before,after", HOSTILE_SCRIPTS,
                         ids=[case[0] for case in HOSTILE_SCRIPTS])
def test_a_page_script_after_load_neither_sees_nor_changes_a_call(app, what, before, after):
    name = "Lan-" + what.replace(" ", "-")
    seen = app.execute_async_script(HOSTILE_CALL % (before, after), name)
    greeting = ["ok", "Chào " + name + GREETING_TAIL]
    assert seen["outcomes"] == [greeting] * len(seen["outcomes"]), what
    assert seen["caught"] == [], what
    # The bridge answers afterwards as ever.
    assert greets(app), what


# Each case puts something on a prototype after load, as a later page script could; then the
# page makes calls whose replies travel each way a reply can (a short string, a long string
# after its head, an object as JSON text, bytes, an array through the global interface) and
# hears an event it emits. `keep` holds whatever the tamper is handed; the tamper also forges
# what it can. Nothing is converted, compared or resolved with an object until the tamper is
# taken away again, so that only the bridge's own work meets it.
TAMPERED_TRAFFIC = """
    const done = arguments[arguments.length - 1];
    const [name, rid] = [arguments[0], arguments[1]];
    const dremin = window.__DREMIN__;
    const invoke = window.__DREMIN_INTERNALS__.invoke;
    const [then, define, describe, apply] = [Promise.prototype.then, Object.defineProperty,
                                             Object.getOwnPropertyDescriptor, Reflect.apply];
    const seen = [];
    const restore = [];
    const keep = (value) => { seen[seen.length] = value; };
    const hook = (object, key, replace) => {
        const old = describe(object, key);
        restore.unshift(() => old ? define(object, key, old) : delete object[key]);
        define(object, key, Object.assign({configurable: true}, replace(old)));
    };
    const got = [];
    let heard = null;
    let waiting = 7;
    const hear = (message) => { heard = message; finish(); };
    const outcome = (index) => [(value) => { got[index] = ["ok", value]; finish(); },
                                (error) => { got[index] = ["error", String(error)]; finish(); }];
    %s
    apply(then, invoke("greet", {name}), outcome(0));
    apply(then, invoke("greet", {name: name + "~".repeat(5000)}), outcome(1));
    apply(then, invoke("plugin:image|size", {rid}), outcome(2));
    apply(then, invoke("plugin:image|rgba", {rid}), outcome(3));
    apply(then, dremin.window.getAllWindows(), outcome(4));
    apply(then, dremin.event.listen(name, hear), [(stop) => {
        got[5] = ["ok", stop];
        apply(then, dremin.event.emit(name, {name}), outcome(6));
    }, (error) => {
        got[5] = ["error", String(error)];
        got[6] = ["error", "not listening"];
        waiting -= 2;
        finish();
    }]);
    function finish() {
        if (--waiting > 0) return;
        for (const undo of restore) undo();
        // What the page received, and whether the tamper was handed any of it or the call.
        const received = got.map((entry) => entry[1]);
        // The replies' own texts: the name the calls carry, and the window's label.
        const texts = [name, '"main"'];
        const textOf = (value) => typeof value === "string" ? value : JSON.stringify(value) || "";
        const secret = (value) => received.includes(value) || value === hear ||
            value instanceof ArrayBuffer || texts.some((text) => textOf(value).includes(text));
        const plain = (value) => value instanceof ArrayBuffer
            ? {ArrayBuffer: Array.from(new Uint8Array(value))}
            : Array.isArray(value) ? value.map((item) => item.label || item)
            : typeof value === "function" ? "a function" : value;
        const stop = got[5][1];
        Promise.resolve(typeof stop === "function" ? stop() : null).then(() => done({
            outcomes: got.map(([how, value]) => [how, plain(value)]),
            heard: heard && heard.payload,
            caught: seen.filter(secret).length}));
    }
"""

# Each event a page may make has these members in its init dictionary.
EVENT_INIT_MEMBERS = ["bubbles", "cancelable", "composed", "detail", "view", "which",
                      "relatedTarget", "screenX", "screenY", "clientX", "clientY", "button",
                      "buttons", "ctrlKey", "shiftKey", "altKey", "metaKey"]

TAMPERS = [
    # (what, script installing the tamper)
    ("getters on Object.prototype read each event init", """
        for (const member of %s) {
            hook(Object.prototype, member, () => ({get() { keep(this); return undefined; }}));
        }""" % EVENT_INIT_MEMBERS),
    ("Object.prototype.then settles each reply", """
        hook(Object.prototype, "then", () => ({writable: true, value(resolve) {
            keep(this); resolve("forged"); }}));"""),
    ("Map methods take the deliveries", """
        hook(Map.prototype, "get", (old) => ({writable: true, value(id) {
            const entry = apply(old.value, this, [id]);
            keep(entry);
            return entry && typeof entry.callback === "function" ? {once: entry.once,
                callback: (message) => { keep(message); entry.callback({payload: "forged"}); }}
                : entry; }}));
        hook(Map.prototype, "set", (old) => ({writable: true, value(id, entry) {
            keep(entry && entry.callback); return apply(old.value, this, [id, entry]); }}));
        hook(Map.prototype, "delete", (old) => ({writable: true, value(id) {
            keep(id); return apply(old.value, this, [id]); }}));"""),
    ("Array methods read replies", """
        for (const method of ["map", "forEach", "filter", "every", "some", "slice", "join",
                              "push", "includes", Symbol.iterator]) {
            hook(Array.prototype, method, (old) => ({writable: true, value(...args) {
                keep(this); return apply(old.value, this, args); }}));
        }"""),
]


@pytest.mark.parametrize("what,tamper", TAMPERS, ids=[case[0] for case in TAMPERS])
def test_a_prototype_tampered_with_after_load_sees_and_settles_no_traffic(app, what, tamper):
    name = "Lan-" + re.sub(r"[^A-Za-z]+", "-", what)  # also the name of an event
    rid = invoke(app, "plugin:image|new", {"rgba": [1, 2, 3, 4, 5, 6, 7, 8], "width": 2,
                                           "height": 1})
    assert rid[0] == "ok", rid
    seen = app.execute_async_script(TAMPERED_TRAFFIC % tamper, name, rid[1])
    long_name = name + "~" * 5000
    assert seen["outcomes"] == [
        ["ok", "Chào " + name + GREETING_TAIL],
        ["ok", "Chào " + long_name + GREETING_TAIL],
        ["ok", {"width": 2, "height": 1}],
        ["ok", {"ArrayBuffer": [1, 2, 3, 4, 5, 6, 7, 8]}],
        ["ok", ["main"]],
        ["ok", "a function"],
        ["ok", None],
    ], what
    assert seen["heard"] == {"name": name}, what
    assert seen["caught"] == 0, what
    assert greets(app), what


# ---- a parent of the same origin against its frame's bridge ----

# The parent adds a frame of its own origin and, before the frame's document exists, listens on
# the frame's window: the engine keeps a frame's initial window for the first document of the
# same origin that follows, with its listeners. Whatever of the bridge passes there is kept in
# window.taken: each event, each element offered, and all that travels on one; when the
# forwarder says it is ready, the parent offers an element of the frame's document itself.
PARENT_LISTENS = """
    window.taken = [];
    const frame = document.createElement("iframe");
    frame.id = "own";
    frame.src = "/index.html";
    document.body.appendChild(frame);
    const kept = frame.contentWindow;
    const watch = (end) => {
        for (const type of ["__dremin_call", "__dremin_answer"]) {
            end.addEventListener(type, (e) => window.taken.push([type, String(e.detail)]));
        }
    };
    for (const type of ["__dremin_connect", "__dremin_ready", "__dremin_call",
                        "__dremin_answer"]) {
        kept.addEventListener(type, (e) => {
            window.taken.push(type);
            if (e.relatedTarget) watch(e.relatedTarget);
            if (type === "__dremin_ready" && e.target.createElement) {
                const own = e.target.createElement("span");
                watch(own);
                e.target.dispatchEvent(new MouseEvent("__dremin_connect",
                                                      {cancelable: true, relatedTarget: own}));
            }
        }, true);
    }
"""

# In the frame: a call, and an event it listens to and emits.
FRAME_TRAFFIC = """
    const done = arguments[arguments.length - 1];
    const name = arguments[0];
    let hear;
    const heard = new Promise((resolve) => { hear = resolve; });
    window.__DREMIN__.event.listen(name, (message) => hear(message.payload))
        .then(() => window.__DREMIN_INTERNALS__.invoke("greet", {name}))
        .then((greeting) => window.__DREMIN__.event.emit(name, {name})
            .then(() => heard).then((payload) => done([greeting, payload])))
        .catch((error) => done(["error", String(error)]));
"""


def test_a_parent_of_the_same_origin_cannot_take_its_frame_s_channel(app):
    app.execute_script(PARENT_LISTENS)
    app.switch_to.frame("own")
    WebDriverWait(app, DEADLINE).until(
        lambda d: d.execute_script("return document.readyState") == "complete")
    name = "khung"
    assert app.execute_async_script(FRAME_TRAFFIC, name) == [
        "Chào " + name + GREETING_TAIL, {"name": name}]
    app.switch_to.default_content()
    assert app.execute_script("return window.taken") == []
    assert greets(app)


# ---- calls that bypass the page's bridge ----

DEEP = 100_000
BIG = 64 << 20  # 64 MiB
BIG_DEADLINE = 180  # for one 64 MiB round trip in a sanitizer build


def name_error(message):
    return ("error", f"invalid args `name` for command `greet`: {message}")


def not_json(what=r".+"):
    # What is wrong, in the shell's own words; never the JSON library's exception text.
    return ("error", re.compile(r"^the call is not valid JSON: (?!.*json\.exception)" + what + "$"))


LONE_SURROGATE = r"a string holds a lone UTF-16 surrogate at byte \d+"


MISSING_NAME = "command greet missing required key name"
BYTES_FOR_NAME = "command greet expected a value for key name but the IPC call used a bytes payload"
NO_NAME_OR_KIND = ("error", "the call has no command name and payload kind")


def call_text(cmd_js, kind, args_js):
    return f'JSON.stringify({{cmd: {cmd_js}, kind: "{kind}", args: {args_js}}})'


MALFORMED = [
    # (what, JavaScript expression for the call's text, expected outcome)
    ("not JSON", '"{cmd: greet}"', not_json()),
    ("an empty text", '""', not_json()),
    ("two documents", '"{} {}"', not_json()),
    ("an array", '"[1, 2]"', NO_NAME_OR_KIND),
    ("a number for the command", '\'{"cmd": 42, "kind": "json"}\'', NO_NAME_OR_KIND),
    ("no payload kind", '\'{"cmd": "greet", "args": {}}\'', NO_NAME_OR_KIND),
    ("an array for the arguments", call_text('"greet"', "json", "[1, 2]"), name_error(MISSING_NAME)),
    ("a string for the arguments", call_text('"greet"', "json", '"Lan"'), name_error(MISSING_NAME)),
    ("a number for the name", call_text('"greet"', "json", "{name: 42}"),
     name_error("invalid type: integer `42`, expected a borrowed string")),
    ("an object for the name", call_text('"greet"', "json", "{name: {}}"),
     name_error("invalid type: map, expected a borrowed string")),
    ("bytes for greet", call_text('"greet"', "bytes", '"AQID"'), name_error(BYTES_FOR_NAME)),
    ("bytes that are not Base64", call_text('"greet"', "bytes", '"%%%"'),
     ("error", "invalid arguments for command greet: the bytes payload is not Base64")),
    ("an unknown payload kind", call_text('"greet"', "xml", "{}"),
     ("error", 'invalid arguments for command greet: unknown payload kind "xml"')),
    ("nested 100,000 deep", f'\'{{"cmd": "greet", "kind": "json", "args": \' + '
     f'"[".repeat({DEEP}) + "]".repeat({DEEP}) + "}}"', ("error", "the call is nested too deeply")),
    ("objects nested 100,000 deep", f'\'{{"cmd": "greet", "kind": "json", "args": \' + '
     f'\'{{"name":\'.repeat({DEEP}) + "1" + "}}".repeat({DEEP}) + "}}"',
     ("error", "the call is nested too deeply")),
    ("unbalanced nesting", f'\'{{"cmd": "greet", "kind": "json", "args": \' + "[".repeat({DEEP})',
     ("error", "the call is nested too deeply")),
    ("a lone surrogate in the name", call_text('"greet"', "json", '{name: "\\ud800"}'),
     not_json(LONE_SURROGATE)),
    ("a lone surrogate in the command", call_text('"gr\\udc00eet"', "json", "{}"),
     not_json(LONE_SURROGATE)),
    ("a NUL after the command", call_text('"greet\\u0000"', "json", '{name: "x"}'),
     ("error", "Command greet\u0000 not found")),
    ("a NUL before the command", call_text('"\\u0000greet"', "json", '{name: "x"}'),
     ("error", "Command \u0000greet not found")),
    ("a NUL inside a facility command", call_text('"plugin:app|version\\u0000"', "json", "{}"),
     ("error", "Command plugin:app|version\u0000 not allowed by ACL")),
    ("a NUL inside a facility name", call_text('"plugin:app\\u0000|version"', "json", "{}"),
     ("error", "Command plugin:app\u0000|version not allowed by ACL")),
    ("an empty command", call_text('""', "json", "{}"), ("error", "Command  not found")),
    ("a long command", call_text(f'"g".repeat(65536)', "json", "{}"),
     ("error", len("Command  not found") + 65536)),
    ("64 MiB that is not JSON", f'"x".repeat({BIG})', not_json()),
    ("64 MiB of bytes", call_text('"greet"', "bytes", f'"AAAA".repeat({BIG // 3})'),
     name_error(BYTES_FOR_NAME)),
    ("a 64 MiB name", call_text('"greet"', "json", f'{{name: "a".repeat({BIG})}}'),
     ("ok", len("Chào " + GREETING_TAIL) + BIG)),
]


def peak_memory_kib(pid):
    status = pathlib.Path(f"/proc/{pid}/status").read_text()
    return int(re.search(r"^VmHWM:\s+(\d+) kB", status, re.M).group(1))


def test_malformed_calls_get_an_error_never_a_crash_hang_or_blow_up(app):
    pid = app.ravo.pid()
    before = peak_memory_kib(pid)
    for what, text_js, expected in MALFORMED:
        outcome = raw_call(app, text_js, timeout=BIG_DEADLINE)
        if isinstance(expected[1], re.Pattern):
            assert outcome[0] == expected[0] and expected[1].match(outcome[1]), (what, outcome)
        else:
            assert outcome == expected, what
        assert greets(app), what
    # The largest call holds a bounded number of copies of its 64 MiB at once (the text in each
    # script world and across the engine's IPC, the parsed argument, the greeting and its
    # reply text, partly as UTF-16), not a multiple beyond reason.
    assert peak_memory_kib(pid) - before < 20 * BIG // 1024
    assert "dropped a command request" not in app.ravo.stderr()


# Longer than the longest call the shell takes, in each way a call travels: as text, as values
# (a long string, or many shorter ones) and as bytes.
TOO_LONG = (128 << 20) + 1
TOO_LONG_CALLS = [
    ("as text", f'{{name: "x", list: ["x".repeat({TOO_LONG})]}}'),
    ("as values", f'{{name: "x".repeat({TOO_LONG})}}'),
    ("as bytes", f"new Uint8Array({TOO_LONG})"),
    ("as many values", "Object.fromEntries(Array.from({length: 33000}, "
                       '(_, i) => ["k" + i, "x".repeat(4095)]))'),
]


def test_a_call_longer_than_the_shell_takes_is_refused_before_it_is_copied(app):
    pid = app.ravo.pid()
    before = peak_memory_kib(pid)
    for what, args_js in TOO_LONG_CALLS:
        app.set_script_timeout(BIG_DEADLINE)
        assert invoke(app, "greet", raw_args_js=args_js) == (
            "error", "the call is longer than 134217728 characters, the most the shell takes"), what
        app.set_script_timeout(DEADLINE)
        assert greets(app), what
    # Refused in the page's own process: no copy of the calls reached the app's.
    assert peak_memory_kib(pid) - before < TOO_LONG // 1024 // 2


# The page's bridge hands a plain argument object of strings, booleans, null and numbers with
# long strings to the native side as values, and anything else as its JSON text; either way the
# command sees the same arguments (greet's errors name the type it got) and the page the same
# reply.
ALIKE = [
    # (what, JavaScript expression for the arguments, expected outcome)
    ("a name", '{name: "Lan 🌿"}', ("ok", "Chào Lan 🌿" + GREETING_TAIL)),
    ("a name beside other values", '{name: "Lan", a: true, b: null, c: -7, d: 0.25, e: ""}',
     ("ok", "Chào Lan" + GREETING_TAIL)),
    ("a name holding a NUL", '{name: "a\\u0000b"}', ("ok", "Chào a\u0000b" + GREETING_TAIL)),
    ("a key holding a NUL", '{name: "Lan", "a\\u0000b": 1}', ("ok", "Chào Lan" + GREETING_TAIL)),
    ("a key that a NUL would cut to another", '{"name\\u0000x": "Minh", name: "Lan"}',
     ("ok", "Chào Lan" + GREETING_TAIL)),
    ("an object without prototype", 'Object.assign(Object.create(null), {name: "Lan"})',
     ("ok", "Chào Lan" + GREETING_TAIL)),
    ("a name from toJSON", '{name: "Lan", toJSON() { return {name: "Minh"}; }}',
     ("ok", "Chào Minh" + GREETING_TAIL)),
    ("a name beside an array", '{name: "Lan", list: [1, {x: 2}]}', ("ok", "Chào Lan" + GREETING_TAIL)),
    ("an own __proto__ key", 'JSON.parse(\'{"__proto__": 1, "name": "Lan"}\')',
     ("ok", "Chào Lan" + GREETING_TAIL)),
    ("an integer", "{name: 42}", name_error("invalid type: integer `42`, expected a borrowed string")),
    ("a negative integer", "{name: -3}",
     name_error("invalid type: integer `-3`, expected a borrowed string")),
    ("minus zero", "{name: -0}", name_error("invalid type: integer `0`, expected a borrowed string")),
    ("a fraction", "{name: 1.5}",
     name_error("invalid type: floating point `1.5`, expected a borrowed string")),
    ("an integer beyond 2^53", "{name: 2 ** 60}", None),
    ("an infinity", "{name: Infinity}", None),
    ("a boolean", "{name: true}", None),
    ("null", "{name: null}", None),
    ("undefined", "{name: undefined}", name_error(MISSING_NAME)),
    ("no arguments", "undefined", name_error(MISSING_NAME)),
    ("a lone surrogate in the name", '{name: "\\ud800"}', not_json(LONE_SURROGATE)),
    ("a lone surrogate in a key", '{name: "Lan", "\\udc00": 1}', not_json(LONE_SURROGATE)),
]


# Gives an argument object a long string beside the rest, so that the page's bridge sends it as
# values (and that string as a message of its own); anything else is left as it is.
PADDED = ('(a => a !== null && typeof a === "object" && !Array.isArray(a) ? Object.defineProperty('
          'a, "padding", {value: "~".repeat(5000), enumerable: true}) : a)(%s)')


def test_arguments_read_alike_as_values_and_as_text(app):
    for what, args_js, expected in ALIKE:
        # A small call goes as text, a padded one as values; bypassing the bridge, both as text.
        outcomes = [invoke(app, "greet", raw_args_js=args_js),
                    invoke(app, "greet", raw_args_js=PADDED % args_js),
                    raw_call(app, call_text('"greet"', "json", args_js)),
                    raw_call(app, call_text('"greet"', "json", PADDED % args_js))]
        assert outcomes.count(outcomes[0]) == len(outcomes), (what, outcomes)
        outcome = outcomes[0]
        if expected is None:
            assert outcome[0] == "error", (what, outcome)
        elif isinstance(expected[1], re.Pattern):
            assert outcome[0] == expected[0] and expected[1].match(outcome[1]), (what, outcome)
        else:
            assert outcome == expected, what
    assert "dropped a command request" not in app.ravo.stderr()


def test_a_command_name_is_read_whole_on_every_path(app):
    # A command name holding a NUL names no command, however the call travels: it is not
    # taken for the command before the NUL.
    for args_js in ('{name: "Lan"}', PADDED % '{name: "Lan"}'):
        assert invoke(app, "greet\u0000x", raw_args_js=args_js) == \
            ("error", "Command greet\u0000x not found"), args_js
    assert greets(app)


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


# ---- listener storms ----

# Frames of the app page, each holding as many listeners to "ravo:storm" as a document may.
STORM_FRAMES = 10
STORM_LISTENERS = 1000
STORM_EMITS = 20
# For making the listeners: each is a call of its own, about a millisecond in a sanitizer build.
LISTENING_DEADLINE = 120
# How long `greet` may take while a storm of events is on its way to the frames: generous for
# a loaded machine, and far less than handing out the storm takes.
PROBE_DEADLINE = 5

# Adds `arguments[0]` frames of the app page (kept in window.stormFrames), each listening with
# `arguments[1]` listeners that count into the frame's `heard`.
ADD_LISTENING_FRAMES = """
    const [count, listeners, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
    window.stormFrames = [];
    const loaded = [];
    for (let i = 0; i < count; i++) {
        const frame = document.createElement("iframe");
        frame.src = "/index.html";
        loaded.push(new Promise((resolve) => frame.addEventListener("load", () => resolve(frame))));
        document.body.appendChild(frame);
        window.stormFrames.push(frame);
    }
    Promise.all(loaded).then((frames) => Promise.all(frames.map((frame) => {
        const w = frame.contentWindow;
        w.heard = 0;
        const calls = [];
        for (let i = 0; i < listeners; i++) {
            calls.push(w.__DREMIN__.event.listen("ravo:storm", () => { w.heard += 1; }));
        }
        return Promise.all(calls);
    }))).then(() => done("listening"), (e) => done(String(e)));
"""
# Emits "ravo:storm" `arguments[0]` times without waiting, then asks for a greeting: its
# milliseconds and its reply.
STORM_THEN_GREET = """
    const [emits, done] = [arguments[0], arguments[arguments.length - 1]];
    for (let i = 0; i < emits; i++) window.__DREMIN__.event.emit("ravo:storm", i);
    const start = performance.now();
    window.__DREMIN_INTERNALS__.invoke("greet", {name: "Lan"}).then(
        (value) => done([performance.now() - start, value]), (e) => done([-1, String(e)]));
"""
EMIT_ONCE = """
    const done = arguments[arguments.length - 1];
    window.__DREMIN__.event.emit("ravo:storm", "once").then(() => done("sent"),
                                                            (e) => done(String(e)));
"""
HEARD = "return window.stormFrames.map((frame) => frame.contentWindow.heard);"


def wait_for_heard(app, expected):
    WebDriverWait(app, DEADLINE).until(lambda d: d.execute_script(HEARD) == expected)


@pytest.fixture
def debug_log(app_env):
    app_env["DREMIN_LOG"] = "debug"


def test_a_storm_of_events_to_many_listeners_leaves_the_app_answering(debug_log, app):
    app.set_script_timeout(LISTENING_DEADLINE)
    assert app.execute_async_script(ADD_LISTENING_FRAMES, STORM_FRAMES,
                                    STORM_LISTENERS) == "listening"
    app.set_script_timeout(DEADLINE)
    elapsed, greeting = app.execute_async_script(STORM_THEN_GREET, STORM_EMITS)
    assert greeting == "Chào Lan" + GREETING_TAIL
    assert elapsed < PROBE_DEADLINE * 1000, f"greet took {elapsed:.0f} ms during the storm"
    # Every listener hears every event.
    wait_for_heard(app, [STORM_EMITS * STORM_LISTENERS] * STORM_FRAMES)

    # Frames that go take their listeners with them at once: the app says it forgot them, and
    # the next event reaches the frames that stay only.
    removed = STORM_FRAMES // 2
    app.execute_script("""
        window.goneWindows = window.stormFrames.splice(0, arguments[0]).map((frame) => {
            const w = frame.contentWindow;
            frame.remove();
            return w;
        });
    """, removed)
    forgot = f"dremin: forgot the {STORM_LISTENERS} event listeners of a document that went"
    deadline = time.monotonic() + DEADLINE
    while app.ravo.stderr().count(forgot) < removed:
        assert time.monotonic() < deadline, f"the app forgot the listeners of only " \
            f"{app.ravo.stderr().count(forgot)} of {removed} removed frames"
        time.sleep(0.05)
    assert app.execute_async_script(EMIT_ONCE) == "sent"
    wait_for_heard(app, [(STORM_EMITS + 1) * STORM_LISTENERS] * (STORM_FRAMES - removed))
    assert app.execute_script("return window.goneWindows.map((w) => w.heard)") == (
        [STORM_EMITS * STORM_LISTENERS] * removed)
    assert app.ravo.stderr().count(forgot) == removed
    assert greets(app)

