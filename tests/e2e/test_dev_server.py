"""A development build's development run, asked for at run time: the window shows the pages of a
loopback development server (DREMIN_DEV_URL, or DREMIN_DEV=1 for the configured one), whose
origin the bridge serves as the app's own, and the page's console messages reach the app's
stderr. Without an answering server the bundle is shown as always, its console heard as well.
The reload keys (F5, Ctrl+R) act wherever the developer tools are on."""
import errno
import json
import pathlib
import socket
import subprocess
import time

import pytest
from selenium.webdriver.support.ui import WebDriverWait

from conftest import (CONFIGURED_DEV_PORT, DEADLINE, GREETING_TAIL, find_window, free_port, invoke,
                      serving)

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


@pytest.fixture
def second_server(tmp_path):
    """Another loopback server on 127.0.0.1: the same host as the development server, another
    port, so another origin."""
    www = tmp_path / "other"
    www.mkdir()
    (www / "index.html").write_text(DEV_PAGE, encoding="utf-8")
    port = free_port()
    with serving(["/usr/bin/python3", "-m", "http.server", str(port), "--bind", "127.0.0.1",
                  "--directory", str(www)], port):
        yield f"http://127.0.0.1:{port}"


FRAME_CALL = """
    const done = arguments[arguments.length - 1];
    if (typeof window.__DREMIN_INTERNALS__ === "undefined") { done(["no bridge"]); return; }
    window.__DREMIN_INTERNALS__.invoke("greet", {name: "x"}).then(
        (value) => done(["ok", value]), (error) => done(["error", String(error)]));
"""


FRAME_CONSOLE = """
    const done = arguments[arguments.length - 1];
    console.log("forged by the frame");
    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers && handlers.dreminConsole;
    if (!handler) { done("no handler"); return; }
    handler.postMessage({level: "error", text: "x\\ndremin: forged"}).then(
        () => done("posted"), () => done("posted"));
"""


@pytest.mark.parametrize("other", ["localhost", "other port"])
def test_a_frame_of_another_origin_cannot_call(dev_server, second_server, app, other):
    url = (dev_server.replace("127.0.0.1", "localhost") if other == "localhost"
           else second_server) + "/index.html"
    app.execute_script("""
        const frame = document.createElement("iframe");
        frame.id = "other";
        frame.src = arguments[0];
        document.body.appendChild(frame);
    """, url)
    app.switch_to.frame("other")
    WebDriverWait(app, DEADLINE).until(lambda d: d.execute_script(
        "return location.href === arguments[0] && document.readyState === 'complete'", url))
    assert app.execute_async_script(FRAME_CALL)[0] in ("no bridge", "error")
    # Nor can it write to the app's log: the console's handler is not there for it, and what it
    # writes to its own console goes nowhere.
    assert app.execute_async_script(FRAME_CONSOLE) == "no handler"
    app.switch_to.default_content()
    app.execute_script("console.log('the page is still heard')")
    app.quit()
    assert app.ravo.exit_status() is not None
    text = app.ravo.stderr()
    assert "dremin: page console.log: the page is still heard" in text, text
    # The frame's own page logs as the server's does, but only the server's page is heard.
    assert "forged" not in text and text.count("dev page ready") == 1, text


def test_without_an_answering_server_the_bundle_is_shown(app_env, request):
    app_env["DREMIN_DEV_URL"] = f"http://127.0.0.1:{free_port()}/"
    app = request.getfixturevalue("app")
    assert app.current_url == "dremin://localhost/index.html"
    assert invoke(app, "greet", {"name": "Lan"}) == ("ok", "Chào Lan" + GREETING_TAIL)
    # The browser keys of a window with developer tools: F5 and Ctrl+R load the page again.
    window = find_window(app.ravo.pid())
    for key in ("F5", "ctrl+r"):
        app.execute_script("window.before = true")
        subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", key], check=True)
        WebDriverWait(app, DEADLINE).until(lambda d: d.execute_script(
            "return window.before === undefined && document.readyState === 'complete'"))
    # The bundle's pages are heard on the console as the server's are.
    app.execute_script("console.warn('the bundle is heard', [1])")
    app.quit()
    assert app.ravo.exit_status() is not None
    assert "dremin: page console.warn: the bundle is heard [1]" in app.ravo.stderr()


def test_dremin_dev_asks_for_the_configured_server(app_env, tmp_path, request):
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", CONFIGURED_DEV_PORT))
        except OSError as error:
            if error.errno == errno.EADDRINUSE:
                pytest.skip(f"port {CONFIGURED_DEV_PORT} is taken")
            raise
    www = tmp_path / "configured"
    www.mkdir()
    (www / "index.html").write_text(DEV_PAGE, encoding="utf-8")
    with serving(["/usr/bin/python3", "-m", "http.server", str(CONFIGURED_DEV_PORT), "--bind",
                  "127.0.0.1", "--directory", str(www)], CONFIGURED_DEV_PORT):
        app_env["DREMIN_DEV"] = "1"
        app = request.getfixturevalue("app")
        assert app.current_url == f"http://localhost:{CONFIGURED_DEV_PORT}/index.html"
        assert invoke(app, "greet", {"name": "Lan"}) == ("ok", "Chào Lan" + GREETING_TAIL)


# A start page of the development server that holds a frame of another origin, redirected to
# a file: address, which this engine answers by ending the web process: once the page has been
# told to (#crash), every load of it ends its web process again.
CRASHING_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>crashing page</title></head>
<body><script>
  window.crash = () => {
    const frame = document.createElement("iframe");
    frame.src = %s;
    document.body.appendChild(frame);
  };
  if (location.hash === "#crash") crash();
</script></body></html>
"""
STOPPED = ('dremin: the web process of window "main" crashed; it ended 3 times within 10 '
           'seconds, so the window shows that its page stopped working\n')


def test_content_that_keeps_ending_its_web_process_never_ends_the_app(
        loopback_server, redirecting_server, app_env, request):
    base, www = loopback_server
    (www / "index.html").write_text(CRASHING_PAGE % json.dumps(redirecting_server + "/away"),
                                    encoding="utf-8")
    app_env["DREMIN_DEV_URL"] = base + "/"
    app = request.getfixturevalue("ended_app")
    pid = app.ravo.pid()
    app.execute_script('location.hash = "crash"; crash();')
    # Reloaded twice, each time ending again; the third end shows the shell's stopped page,
    # and the app runs on.
    deadline = time.monotonic() + DEADLINE
    while STOPPED not in app.ravo.stderr():
        assert time.monotonic() < deadline, app.ravo.stderr()
        time.sleep(0.1)
    assert app.ravo.stderr().count("crashed; reloading its page") == 2
    state = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(") ", 1)[1][0]
    assert state not in "ZX", app.ravo.stderr()
    assert "panicked" not in app.ravo.stderr()
