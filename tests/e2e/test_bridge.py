"""The command bridge's own checks: the per-process key and the calling frame's origin."""
import time

from selenium.webdriver.support.ui import WebDriverWait

from conftest import DEADLINE, GREETING_TAIL, invoke

RAW_CALL = """
    const [url, done] = arguments;
    fetch(url, {method: "POST", body: JSON.stringify({name: "x"})})
        .then((r) => r.text().then((t) => done(["answered", r.status, t])),
              (e) => done(["failed", String(e)]));
"""


def wait_for_stderr(app, text):
    deadline = time.monotonic() + DEADLINE
    while text not in app.ravo.stderr():
        assert time.monotonic() < deadline, app.ravo.stderr()
        time.sleep(0.05)


def test_calls_without_the_key_are_dropped_with_one_line(app):
    for url in ("dremin-ipc://localhost/greet?payload=json",
                "dremin-ipc://localhost/greet?key=0123&payload=json"):
        outcome = app.execute_async_script(RAW_CALL, url)
        assert outcome[0] == "failed", outcome
    wait_for_stderr(app, "missing or wrong key (origin dremin://localhost)")
    lines = [l for l in app.ravo.stderr().splitlines() if "dropped a command request" in l]
    assert len(lines) == 2
    # The bridge itself still works.
    assert invoke(app, "greet", {"name": "Lan"}) == ("ok", "Chào Lan" + GREETING_TAIL)


def test_a_frame_of_another_origin_gets_no_bridge_and_cannot_call(app, loopback_server):
    base, www = loopback_server
    (www / "frame.html").write_text("<!doctype html><title>frame</title><p>other origin</p>")
    app.execute_script("""
        const frame = document.createElement("iframe");
        frame.id = "other";
        frame.src = arguments[0];
        document.body.appendChild(frame);
    """, base + "/frame.html")
    WebDriverWait(app, DEADLINE).until(lambda d: d.execute_script(
        "const f = document.getElementById('other');"
        "try { return f.contentDocument === null; } catch (e) { return true; }"))
    app.switch_to.frame("other")
    WebDriverWait(app, DEADLINE).until(lambda d: d.execute_script("return document.title") == "frame")
    assert app.execute_script("return typeof window.__DREMIN_INTERNALS__") == "undefined"
    assert app.execute_script("return typeof window.__DREMIN__") == "undefined"
    assert app.execute_script(
        "try { return typeof parent.__DREMIN_INTERNALS__.invoke; } catch (e) { return 'blocked'; }"
    ) == "blocked"
    outcome = app.execute_async_script(RAW_CALL, "dremin-ipc://localhost/greet?payload=json")
    assert outcome[0] == "failed"
    app.switch_to.default_content()
    wait_for_stderr(app, "origin http://127.0.0.1")


def test_a_page_of_another_origin_in_the_window_finds_no_bridge(app, loopback_server):
    base, www = loopback_server
    (www / "page.html").write_text("<!doctype html><title>elsewhere</title>")
    app.get(base + "/page.html")
    WebDriverWait(app, DEADLINE).until(lambda d: d.title == "elsewhere")
    assert app.execute_script(
        "return [typeof window.__DREMIN_INTERNALS__, typeof window.__DREMIN__]") == [
            "undefined", "undefined"]
