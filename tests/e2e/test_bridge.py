"""The command bridge's own guarantees: a page holds no key and cannot reach the native
message handler; frames and pages of another origin get no bridge at all."""
from selenium.webdriver.support.ui import WebDriverWait

from conftest import DEADLINE, GREETING_TAIL, REACH, add_frame, invoke


def test_the_page_holds_no_key_and_cannot_reach_the_handler(app):
    assert app.execute_script(REACH) == ["object", "undefined"]
    # The bridge's public face is the call, the pattern description and the labels of the
    # page's window and web view, nothing else.
    assert app.execute_script(
        "return Object.getOwnPropertyNames(window.__DREMIN_INTERNALS__).sort()") == [
            "invoke", "ipc", "labels"]
    assert app.execute_script("return window.__DREMIN_INTERNALS__.ipc") == {
        "pattern": "brownfield"}
    assert invoke(app, "greet", {"name": "Lan"}) == ("ok", "Chào Lan" + GREETING_TAIL)


def test_a_page_that_replaces_the_dom_apis_cannot_intercept_calls(app):
    # A page script that replaces what the bridge uses neither breaks calls nor sees them.
    # (WebDriver itself needs JSON, so the originals come back before the result does.)
    outcome = app.execute_async_script("""
        const done = arguments[0];
        const seen = [];
        const saved = [EventTarget.prototype.dispatchEvent, JSON.stringify, JSON.parse];
        EventTarget.prototype.dispatchEvent = function (e) { seen.push(e.type);
                                                             return saved[0].call(this, e); };
        JSON.stringify = () => "spoiled";
        JSON.parse = () => ({});
        const restore = () => {
            [EventTarget.prototype.dispatchEvent, JSON.stringify, JSON.parse] = saved;
        };
        window.__DREMIN_INTERNALS__.invoke("greet", {name: "Minh"}).then(
            (value) => { restore(); done([value, seen]); },
            (error) => { restore(); done(["error: " + error, seen]); });
    """)
    assert outcome == ["Chào Minh" + GREETING_TAIL, []]


def test_a_frame_of_another_origin_gets_no_bridge(app, loopback_server):
    base, www = loopback_server
    (www / "frame.html").write_text("<!doctype html><title>frame</title><p>other origin</p>")
    add_frame(app, "other", base + "/frame.html")
    app.switch_to.frame("other")
    WebDriverWait(app, DEADLINE).until(lambda d: d.execute_script("return document.title") == "frame")
    assert app.execute_script(REACH) == ["undefined", "undefined"]
    assert app.execute_script("return typeof window.__DREMIN__") == "undefined"
    assert app.execute_script(
        "try { return typeof parent.__DREMIN_INTERNALS__.invoke; } catch (e) { return 'blocked'; }"
    ) == "blocked"
    app.switch_to.default_content()


def test_a_frame_of_the_local_origin_gets_its_own_bridge(app):
    add_frame(app, "own", "/index.html")
    app.switch_to.frame("own")
    WebDriverWait(app, DEADLINE).until(
        lambda d: d.execute_script("return document.readyState") == "complete")
    assert invoke(app, "greet", {"name": "khung"}) == ("ok", "Chào khung" + GREETING_TAIL)
    app.switch_to.default_content()


def test_a_page_of_another_origin_in_the_window_finds_no_bridge(app, loopback_server):
    base, www = loopback_server
    (www / "page.html").write_text("<!doctype html><title>elsewhere</title>")
    app.get(base + "/page.html")
    WebDriverWait(app, DEADLINE).until(lambda d: d.title == "elsewhere")
    assert app.execute_script(REACH) == ["undefined", "undefined"]
    assert app.execute_script("return typeof window.__DREMIN__") == "undefined"
