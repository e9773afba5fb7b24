"""The app's window serves the app, not whatever page or frame it shows: events reach only the
app frames that listen for them. (Refused downloads are in tests/behaviour.)"""
from selenium.common.exceptions import NoSuchFrameException
from selenium.webdriver.support.ui import WebDriverWait

from conftest import DEADLINE, add_frame

# ---- events ----

LISTEN = """
    const done = arguments[arguments.length - 1];
    window.heard = [];
    window.__DREMIN__.event.listen("ravo:ping", (e) => window.heard.push(e.payload))
        .then(() => done("listening"), (e) => done(String(e)));
"""
EMIT = """
    const done = arguments[arguments.length - 1];
    window.__DREMIN__.event.emit("ravo:ping", arguments[0]).then(() => done("sent"),
                                                                 (e) => done(String(e)));
"""


def in_frame(app, frame_id, script, *args):
    app.switch_to.frame(frame_id)
    try:
        WebDriverWait(app, DEADLINE).until(lambda d: d.execute_script(
            "return document.readyState === 'complete' && typeof window.__DREMIN__ === 'object'"))
        return app.execute_async_script(script, *args)
    finally:
        app.switch_to.default_content()


def test_an_event_reaches_the_frame_that_listens_not_the_main_page(app):
    add_frame(app, "own", "/index.html")
    assert in_frame(app, "own", LISTEN) == "listening"
    # The main page holds callbacks under the same ids as the frame's, none of them listening.
    app.execute_script("""
        window.mainHeard = [];
        for (let i = 0; i < 8; i++) {
            window.__DREMIN__.core.transformCallback((e) => window.mainHeard.push(e));
        }
    """)
    assert app.execute_async_script(EMIT, "for the frame") == "sent"
    app.switch_to.frame("own")
    WebDriverWait(app, DEADLINE).until(
        lambda d: d.execute_script("return window.heard").__len__() > 0)
    assert app.execute_script("return window.heard") == ["for the frame"]
    app.switch_to.default_content()
    assert app.execute_script("return window.mainHeard") == []


HOST_PAGE = """<!doctype html><title>host</title>
<script>
  window.stolen = [];
  window.__DREMIN_CALLBACKS__ = {run(id, data) { window.stolen.push([id, data]); }};
</script>
<iframe id="app" src="dremin://localhost/index.html"></iframe>"""


def test_a_foreign_page_cannot_frame_the_app_so_hears_none_of_its_events(app, loopback_server):
    base, www = loopback_server
    (www / "host.html").write_text(HOST_PAGE)
    app.get(base + "/host.html")
    WebDriverWait(app, DEADLINE).until(lambda d: d.title == "host")
    # The engine refuses to show the app's origin in another origin's page: the frame holds no
    # document of the app (or none that can be entered at all), so nothing there listens.
    try:
        app.switch_to.frame("app")
    except NoSuchFrameException:
        pass
    else:
        try:
            assert app.execute_script(
                "return [location.origin, typeof window.__DREMIN__]") != ["dremin://localhost",
                                                                        "object"]
        finally:
            app.switch_to.default_content()
    assert app.execute_script("return window.stolen") == []