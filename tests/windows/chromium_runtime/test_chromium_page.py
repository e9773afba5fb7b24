"""ravo.exe's page in a real Chromium (through the Chromium-backed WebView2 runtime): the page
and Dremin's page scripts load from ravo.exe's local-origin handler; the bridge answers and
refuses as the shell does; a path with no file gets the shell's fallback; events reach the
document that listens."""
import json

from conftest import ORIGIN, wait_for

GREETING_TAIL = "! Lời chào này do phần C++ viết."


def test_the_page_loads_from_the_bundle_with_the_bridge(app):
    assert app.page.evaluate("location.href") == ORIGIN + "/index.html"
    assert app.page.evaluate("document.querySelector('h1').textContent") == "Talvenor ravo"
    # The page's module script and its style sheet came from the bundle too.
    assert app.page.evaluate(
        "getComputedStyle(document.querySelector('.row')).display") == "flex"


def test_the_greeting_form_greets(app):
    name = "Lan"
    app.page.evaluate(f"""
        document.getElementById('greet-input').value = {json.dumps(name)};
        document.querySelector('button[type=submit]').click();
    """)
    expected = "Chào " + name + GREETING_TAIL
    wait_for("the greeting", lambda: app.page.evaluate(
        "document.getElementById('greet-msg').textContent") == expected, app.ravo)


def test_calls_are_answered_as_the_shell_answers_them(app):
    cases = [
        ("greet", {"name": "Minh"}, ("ok", "Chào Minh" + GREETING_TAIL)),
        ("greet", {"name": "李小龍 🌸 \" \\ \n"}, ("ok", "Chào 李小龍 🌸 \" \\ \n" + GREETING_TAIL)),
        ("plugin:app|version", {}, ("ok", "0.1.0")),
        ("plugin:window|close", {}, ("error", "Command plugin:window|close not allowed by ACL")),
        ("plugin:app|exit", {"code": 3}, ("error", "Command plugin:app|exit not allowed by ACL")),
        ("Greet", {"name": "x"}, ("error", "Command Greet not found")),
    ]
    assert [(command, args, app.page.invoke(command, args)) for command, args, _ in cases] == cases


def test_a_missing_path_of_the_local_origin_gets_the_not_found_answer(app):
    # The shell's answer to a path it has no file for is its page document, typed by the path
    # asked for, with the page's other headers; they come through as the runtime parses them.
    answers = app.page.evaluate("""
        Promise.all(['/no/such/file.txt', '/index.html'].map((path) => fetch(path).then(
            async (response) => [response.status, response.headers.get('content-type'),
                                 response.headers.get('access-control-allow-origin'),
                                 response.headers.get('content-security-policy'),
                                 await response.text()])))
    """)
    missing, page = answers
    assert missing[:3] == [200, "text/plain", ORIGIN]
    assert page[:3] == [200, "text/html", ORIGIN]
    assert missing[3:] == page[3:]
    assert "<h1>Talvenor ravo</h1>" in missing[4]


LISTEN_AND_EMIT = """
    (async () => {
        const events = window.__DREMIN__.event;
        window.heard = window.heard || [];
        let arrived;
        const heard = new Promise((resolve) => { arrived = resolve; });
        await events.listen("ravo:ping", (event) => { window.heard.push(event.payload); arrived(); });
        await events.emit("ravo:ping", %s);
        await heard;
        return window.heard;
    })()
"""


def test_events_reach_the_document_that_listens_also_after_a_reload(app):
    payload = {"text": "</script><b>\u0000'\"", "n": 1}
    assert app.page.evaluate(LISTEN_AND_EMIT % json.dumps(payload)) == [payload]
    # The page loads again: a new document, through the shell's navigation and its handler.
    app.page.evaluate("window.before = true; location.reload()")
    wait_for("the reloaded page's bridge", lambda: app.page.evaluate(
        "!window.before && document.readyState === 'complete'"
        " && typeof window.__DREMIN__ === 'object'"), app.ravo)
    assert app.page.evaluate(LISTEN_AND_EMIT % "2") == [2]


def test_the_main_frame_stays_on_the_app_origin(app):
    # The shell cancels the page's own navigation to another origin as it starts: the document
    # request fails as aborted, before any network, and the page goes on.
    app.page.call("Network.enable")
    try:
        app.page.evaluate("location.href = 'https://elsewhere.invalid/page'; true")
        failed = app.page.wait_event(
            "Network.loadingFailed", lambda params: params.get("type") == "Document")
        assert failed["errorText"] == "net::ERR_ABORTED"
    finally:
        app.page.call("Network.disable")
    assert app.page.evaluate("location.href") == ORIGIN + "/index.html"
    assert app.page.invoke("greet", {"name": "Lan"}) == ("ok", "Chào Lan" + GREETING_TAIL)
