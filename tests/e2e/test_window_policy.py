"""The app's window serves the app, not whatever page or frame it shows: downloads are refused
(Ravo does not allow them), and events reach only the app frames that listen for them."""
import time

import pytest
from selenium.common.exceptions import NoSuchFrameException
from selenium.webdriver.support.ui import WebDriverWait

from conftest import DEADLINE, add_frame, free_port, invoke, serving

# A loopback server of another origin that answers /attach/<name> as an attachment called
# <name> and everything else as a plain HTTP server would.
ATTACHING_SERVER = """
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if not self.path.startswith("/attach/"):
            return super().do_GET()
        body = b"the attacker's content"
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Disposition",
                         'attachment; filename="' + self.path[len("/attach/"):] + '"')
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])),
    functools.partial(Handler, directory=sys.argv[2])).serve_forever()
"""


@pytest.fixture
def attaching_server(tmp_path):
    www = tmp_path / "www"
    www.mkdir()
    port = free_port()
    with serving(["/usr/bin/python3", "-c", ATTACHING_SERVER, str(port), str(www)], port):
        yield f"http://127.0.0.1:{port}", www


@pytest.fixture
def home(tmp_path, app_env):
    """A home folder of the test's own with a download folder holding one file of the user's."""
    home = tmp_path / "home"
    downloads = home / "Downloads"
    downloads.mkdir(parents=True)
    (downloads / "victim.txt").write_text("the user's own file")
    (home / "victim.txt").write_text("the user's own file")
    (tmp_path / "xdg_config_home" / "user-dirs.dirs").write_text(
        'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    app_env["HOME"] = str(home)
    return home


def wait_for_log(app, text, count=1):
    """The complete lines of the app's stderr that contain `text`, once there are `count`."""
    deadline = time.monotonic() + DEADLINE
    while True:
        lines = [line for line in app.ravo.stderr().split("\n")[:-1] if text in line]
        if len(lines) >= count:
            return lines
        assert time.monotonic() < deadline, f"the app's stderr has no {text!r}"
        time.sleep(0.05)


def files_under(folder):
    return {str(p.relative_to(folder)): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


DOWNLOAD_FRAMES = [
    # (what, the frame's page, the address the download asks for)
    ("an attachment response", None, "/attach/victim.txt"),
    ("a link with download", """<!doctype html><a id="get" href="/payload.txt" download="victim.txt">
        get</a><script>document.getElementById("get").click();</script>""", "/payload.txt"),
]


@pytest.mark.parametrize("what, page, address", DOWNLOAD_FRAMES,
                         ids=[case[0] for case in DOWNLOAD_FRAMES])
def test_a_foreign_frame_downloads_nothing(home, attaching_server, app, what, page, address):
    base, www = attaching_server
    (www / "payload.txt").write_text("the attacker's content")
    before = files_under(home)
    if page is None:
        add_frame(app, "other", base + address)
    else:
        (www / "frame.html").write_text(page)
        add_frame(app, "other", base + "/frame.html")
    refused = wait_for_log(app, "dremin: refused a download of ")
    assert refused == [f"dremin: refused a download of {base}{address} "
                       "(the application does not allow downloads)"]
    assert files_under(home) == before
    assert invoke(app, "plugin:app|version")[0] == "ok"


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