"""A debug build's development run: the window shows the pages of a loopback development server
(DREMIN_DEV_URL), whose origin the bridge serves as the app's own, and the page's console
messages reach the app's stderr. Without an answering server the bundle is shown as always."""
import pytest
from selenium.webdriver.support.ui import WebDriverWait

from conftest import DEADLINE, GREETING_TAIL, free_port, invoke

DEV_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>dev page</title></head>
<body><p id="where">served by the development server</p>
<script>console.log("dev page ready", {answer: 42}); console.error("an error", 7);</script>
</body></html>
"""


@pytest.fixture
def dev_server(loopback_server, app_env):
    base, www = loopback_server
    (www / "index.html").write_text(DEV_PAGE, encoding="utf-8")
    app_env["DREMIN_DEV_URL"] = base + "/"
    return base


def test_the_window_shows_the_development_server_and_its_page_calls_greet(dev_server, app):
    assert app.current_url == dev_server + "/index.html"
    assert app.execute_script("return document.getElementById('where').textContent") == \
        "served by the development server"
    assert invoke(app, "greet", {"name": "Lan"}) == ("ok", "Chào Lan" + GREETING_TAIL)
    # The console messages, read once the app has ended and written everything.
    app.quit()
    assert app.ravo.exit_status() is not None
    text = app.ravo.stderr()
    assert 'dremin: page console.log: dev page ready {"answer":42}' in text
    assert "dremin: page console.error: an error 7" in text


def test_a_frame_of_another_loopback_origin_gets_no_bridge(dev_server, app):
    other = dev_server.replace("127.0.0.1", "localhost")
    app.execute_script("""
        const frame = document.createElement("iframe");
        frame.id = "other";
        frame.src = arguments[0];
        document.body.appendChild(frame);
    """, other + "/index.html")
    app.switch_to.frame("other")
    WebDriverWait(app, DEADLINE).until(lambda d: d.execute_script(
        "return location.href === arguments[0] && document.readyState === 'complete'",
        other + "/index.html"))
    assert app.execute_script("return typeof window.__DREMIN_INTERNALS__") == "undefined"


def test_without_an_answering_server_the_bundle_is_shown(app_env, request):
    app_env["DREMIN_DEV_URL"] = f"http://127.0.0.1:{free_port()}/"
    app = request.getfixturevalue("app")
    assert app.current_url == "dremin://localhost/index.html"
    assert invoke(app, "greet", {"name": "Lan"}) == ("ok", "Chào Lan" + GREETING_TAIL)
