"""What ravo.exe's page can reach in a real Chromium (through the Chromium-backed WebView2
runtime) beyond its own document: a frame of the local origin has a bridge of its own and hears
its own events, a frame of another origin has none and its dialogs are refused; the app's own
dialogs are the shell's, answered as the user answers them; new windows are not opened and
downloads not made; a page whose renderer ends is loaded again, and one that keeps ending it
shows the shell's stopped page, whose button brings the page back."""
import base64
import json
import os
import subprocess
import time
import urllib.request

from conftest import DEADLINE, ORIGIN, Page, wait_for

GREETING_TAIL = "! Lời chào này do phần C++ viết."
APP_NAME = "Talvenor Ravo"  # the product name, which titles the shell's dialogs


def log_lines(app, text):
    """The complete lines of ravo.exe's stderr that contain `text`."""
    path = os.path.join(app.work, "ravo.stderr")
    with open(path, encoding="utf-8", errors="replace") as log:
        return [line for line in log.read().split("\n")[:-1] if text in line]


def wait_for_log(app, text, count=1):
    return wait_for(f"{text!r} on ravo.exe's stderr",
                    lambda: (lines := log_lines(app, text)) and len(lines) >= count and lines,
                    app.ravo)


def devtools_port(app):
    with open(os.path.join(app.work, "profile", "DevToolsActivePort"), encoding="utf-8") as port:
        return port.read().split("\n")[:2]


def browser_session(app):
    """A DevTools session of the browser itself, beside the runtime's."""
    port, path = devtools_port(app)
    return Page(f"ws://127.0.0.1:{port}{path}")


def second_page_session(app):
    """Another DevTools session of ravo.exe's page target."""
    port, _ = devtools_port(app)
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=DEADLINE) as answer:
        targets = json.load(answer)
    page = next(target for target in targets
                if target["type"] == "page" and target["url"].startswith(ORIGIN + "/"))
    return Page(page["webSocketDebuggerUrl"])


ADD_FRAME = """
    new Promise((resolve) => {
        const frame = document.createElement("iframe");
        frame.id = %s;
        frame.src = %s;
        frame.addEventListener("load", () => resolve(true), {once: true});
        document.body.appendChild(frame);
    })
"""

# A call through the frame's own bridge; "pending" if nothing settles it within the deadline.
FRAME_INVOKE = """
    Promise.race([
        document.getElementById(%s).contentWindow.__DREMIN_INTERNALS__.invoke(%s, %s).then(
            (value) => ["ok", value],
            (error) => ["error", error instanceof Error ? "Error: " + error.message : error]),
        new Promise((resolve) => setTimeout(() => resolve(["pending"]), %d)),
    ])
"""


def frame_invoke(app, frame, command, args):
    return tuple(app.page.evaluate(FRAME_INVOKE % (json.dumps(frame), json.dumps(command),
                                                   json.dumps(args), DEADLINE * 500)))


def test_a_frame_of_the_local_origin_is_answered_and_hears_its_own_events(app):
    assert app.page.evaluate(ADD_FRAME % (json.dumps("own"), json.dumps("/index.html")))
    wait_for("the frame's bridge", lambda: app.page.evaluate(
        "typeof document.getElementById('own').contentWindow.__DREMIN_INTERNALS__ === 'object'"),
        app.ravo)
    cases = [
        ("greet", {"name": "khung"}, ("ok", "Chào khung" + GREETING_TAIL)),
        ("plugin:app|version", {}, ("ok", "0.1.0")),
        ("plugin:window|close", {}, ("error", "Command plugin:window|close not allowed by ACL")),
        ("Greet", {"name": "x"}, ("error", "Command Greet not found")),
    ]
    assert [(command, args, frame_invoke(app, "own", command, args))
            for command, args, _ in cases] == cases
    # The frame listens and emits; the event reaches the frame, and the top document, which
    # does not listen, hears nothing.
    heard = app.page.evaluate("""
        (async () => {
            const inner = document.getElementById("own").contentWindow;
            let arrived;
            const heard = new Promise((resolve) => { arrived = resolve; });
            await inner.__DREMIN__.event.listen("ravo:frame", (event) => arrived(event.payload));
            await inner.__DREMIN__.event.emit("ravo:frame", {to: "the frame"});
            return await Promise.race([heard, new Promise((resolve) =>
                setTimeout(() => resolve("nothing"), %d))]);
        })()
    """ % (DEADLINE * 500))
    assert heard == {"to": "the frame"}
    # Gone with its element: the page goes on.
    app.page.evaluate("document.getElementById('own').remove(); true")
    assert app.page.invoke("greet", {"name": "Lan"}) == ("ok", "Chào Lan" + GREETING_TAIL)


FOREIGN_FRAME = """<!doctype html><title>other</title><script>
  const reach = [typeof window.__DREMIN_INTERNALS__, typeof window.chrome.webview];
  // A call as the bridge would send it: the shell hears it on the frame's channel and drops it.
  window.chrome.webview.postMessage(JSON.stringify({id: 1, call: "greet", key: "forged"}));
  const answers = [String(alert("Notice")), String(confirm("Continue?")),
                   String(prompt("Your password?", "secret"))];
  parent.postMessage(reach.concat(answers).join(","), "*");
</script>"""


def test_a_frame_of_another_origin_has_no_bridge_and_its_calls_and_dialogs_are_refused(app):
    # The other origin's document is answered by this test, as a server of that origin would.
    base = "http://elsewhere.test"
    app.page.call("Fetch.enable", patterns=[{"urlPattern": base + "/*"}])
    try:
        app.page.evaluate("""
            window.foreign = null;
            window.addEventListener("message", (event) => { window.foreign = event.data; });
            const frame = document.createElement("iframe");
            frame.id = "other";
            frame.src = %s;
            document.body.appendChild(frame);
            true
        """ % json.dumps(base + "/other.html"))
        paused = app.page.wait_event("Fetch.requestPaused")
        assert paused["request"]["url"] == base + "/other.html"
        app.page.call("Fetch.fulfillRequest", requestId=paused["requestId"], responseCode=200,
                      responseHeaders=[{"name": "Content-Type", "value": "text/html"}],
                      body=base64.b64encode(FOREIGN_FRAME.encode()).decode())
    finally:
        app.page.call("Fetch.disable")
    # A dialog shown would hold the frame's script until someone answered it.
    answer = wait_for("the frame's answer", lambda: app.page.evaluate("window.foreign"), app.ravo)
    assert answer == "undefined,object,undefined,false,null"
    assert wait_for_log(app, "a message from another origin") == [
        f"dremin: dropped a command request: a message from another origin ({base})"]
    for kind in ("an alert", "a confirm", "a prompt"):
        assert len(wait_for_log(app, f"dremin: refused {kind} dialog")) == 1
    app.page.evaluate("document.getElementById('other').remove(); true")


# Each dialog the page raises, the button the user presses (and what they type), and what the
# page's call returns.
DIALOGS = [
    ('alert("Notice")', "Notice", "OK", None, None),
    ('confirm("Continue?")', "Continue?", "OK", None, True),
    ('confirm("Continue?")', "Continue?", "Cancel", None, False),
    ('prompt("Your name?", "khach")', "Your name?", "OK", "khung", "khung"),
    ('prompt("Your name?", "khach")', "Your name?", "Cancel", None, None),
]


def test_the_apps_dialogs_are_the_shells_and_answer_as_the_user_does(app):
    refused_before = len(log_lines(app, "refused"))
    app.page.evaluate("""
        window.answers = null;
        setTimeout(() => {
            window.answers = [%s].map((ask) => ask());
        }, 0);
        true
    """ % ", ".join(f"() => {script}" for script, *_ in DIALOGS))
    # Nothing is asked of the page while a dialog is open: its script waits for the answer.
    shown = []
    for _, message, button, text, _ in DIALOGS:
        probe = subprocess.run(
            ["wine", os.environ["DIALOG_PROBE"], "answer", APP_NAME, button]
            + ([text] if text is not None else []),
            capture_output=True, text=True, timeout=DEADLINE)
        assert probe.returncode == 0, f"{probe.stderr}\n{app.stderr()}"
        shown.append(message in probe.stdout)
    assert shown == [True] * len(DIALOGS)
    answers = wait_for("the page's answers", lambda: app.page.evaluate("window.answers"),
                       app.ravo)
    assert answers == [expected for *_, expected in DIALOGS]
    assert len(log_lines(app, "refused")) == refused_before


def test_a_new_window_is_not_opened_and_a_download_not_made(app):
    browser = browser_session(app)
    try:
        browser.call("Target.setDiscoverTargets", discover=True)
        app.page.call("Runtime.evaluate", expression="window.open('/index.html'); true",
                      userGesture=True)
        opened = browser.wait_event("Target.targetCreated",
                                    lambda params: params["targetInfo"].get("openerId"))
        popup = opened["targetInfo"]["targetId"]
        browser.wait_event("Target.targetDestroyed", lambda params: params["targetId"] == popup)
    finally:
        browser.close()
    app.page.evaluate("""
        const link = document.createElement("a");
        link.href = "data:text/plain,hello";
        link.download = "note.txt";
        document.body.appendChild(link);
        link.click();
        link.remove();
        true
    """)
    assert wait_for_log(app, "refused a download") == [
        "dremin: refused a download of data:text/plain,hello"
        " (the application does not allow downloads)"]
    assert app.page.invoke("greet", {"name": "Minh"}) == ("ok", "Chào Minh" + GREETING_TAIL)


def crash(session):
    """Ends the page's renderer; a renderer that is already gone answers with an error."""
    try:
        session.call("Page.crash")
    except AssertionError:
        pass


def page_is_back(app):
    try:
        return app.page.evaluate("!window.beforeCrash && document.readyState === 'complete'"
                                 " && typeof window.__DREMIN_INTERNALS__ === 'object'")
    except Exception:  # the renderer is not there yet
        return False


ENDED = 'the web process of window "main" ended'


def test_a_crashed_page_is_loaded_again_with_its_bridge(app):
    ends = len(log_lines(app, ENDED))
    app.page.evaluate("window.beforeCrash = true")
    session = second_page_session(app)
    try:
        crash(session)
        assert wait_for_log(app, ENDED, ends + 1)[-1] == (
            f"dremin: {ENDED}; reloading its page")
        wait_for("the reloaded page", lambda: page_is_back(app), app.ravo)
    finally:
        session.close()
    assert app.page.invoke("greet", {"name": "Lan"}) == ("ok", "Chào Lan" + GREETING_TAIL)


def test_a_page_that_keeps_crashing_shows_the_stopped_page_whose_button_brings_it_back(app):
    session = second_page_session(app)
    stopped = "so the window shows that its page stopped working"
    try:
        # Each end is followed by the next as soon as the new renderer runs, until the shell
        # gives up on reloading.
        deadline = time.monotonic() + DEADLINE
        while not log_lines(app, stopped):
            assert time.monotonic() < deadline, f"the page was never stopped\n{app.stderr()}"
            assert app.ravo.poll() is None, f"ravo.exe ended\n{app.stderr()}"
            ends = len(log_lines(app, ENDED))
            crash(session)
            wait_for("the renderer's end", lambda: len(log_lines(app, ENDED)) > ends
                     or log_lines(app, stopped) or crash(session), app.ravo)
    finally:
        session.close()

    def stopped_page():
        try:
            return app.page.evaluate("location.protocol === 'data:' && document.readyState"
                                     " === 'complete' && document.body.innerText")
        except Exception:
            return None
    assert APP_NAME in wait_for("the stopped page", stopped_page, app.ravo)
    app.page.evaluate("document.querySelector('button').click(); true")
    wait_for("the page again", lambda: page_is_back(app), app.ravo)
    assert app.page.evaluate("location.href") == ORIGIN + "/index.html"
    assert app.page.invoke("greet", {"name": "Minh"}) == ("ok", "Chào Minh" + GREETING_TAIL)
