"""What ravo.exe's page can reach in a real Chromium (through the Chromium-backed WebView2
runtime) beyond its own document, as only DevTools shows it: a frame of an origin that is a
name, not the loopback server's address the behaviour suite (tests/behaviour) frames, its
document answered by the test's own DevTools session, has no bridge and its calls and dialogs
are refused; a window the page opens is closed by the runtime, and a download is not made."""
import base64
import json
import os

from conftest import Page, wait_for

GREETING_TAIL = "! Lời chào này do phần C++ viết."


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
