"""A web process that ends is not the end of the window: the shell logs it, reloads the page,
and the page greets again. Its end may come from outside (kill -9) or from a hostile frame (a
frame of another origin redirected to a file: address)."""
import os
import pathlib
import signal
import subprocess
import sys
import time

import pytest
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.support.ui import WebDriverWait

from conftest import (DEADLINE, GREETING_TAIL, add_frame, child_pids, free_port, submit_name,
                      wait_for_message, wait_for_port)

# The kernel keeps 15 bytes of a process's name.
WEB_PROCESS_NAME = "WebKitWebProces"


def web_processes(pid: int) -> list:
    """The web processes among the descendants of `pid`."""
    found, todo = [], child_pids(pid)
    while todo:
        child = todo.pop()
        try:
            name = pathlib.Path(f"/proc/{child}/comm").read_text().strip()
        except FileNotFoundError:  # it ended meanwhile
            continue
        if name == WEB_PROCESS_NAME:
            found.append(child)
        todo += child_pids(child)
    return found


def mark_page(app) -> None:
    """Leaves a mark on the page that a reload takes away."""
    app.execute_script("window.__before_the_end = true;")


def wait_for_a_fresh_page(app) -> None:
    """Waits until the window shows a page loaded after the mark, complete."""
    def fresh(driver):
        try:
            return driver.execute_script(
                "return document.readyState === 'complete' && window.__before_the_end !== true "
                "&& typeof window.__DREMIN_INTERNALS__ === 'object';")
        except WebDriverException:  # no page to run the script in while the process starts
            return False
    WebDriverWait(app, DEADLINE).until(fresh)


def wait_for_log(app, text) -> str:
    deadline = time.monotonic() + DEADLINE
    while text not in app.ravo.stderr():
        assert time.monotonic() < deadline, app.ravo.stderr()
        time.sleep(0.05)
    return app.ravo.stderr()


def greets_by_typing(app, name="Lan") -> None:
    submit_name(app, name)
    assert wait_for_message(app, "Chào " + name + GREETING_TAIL)


def test_a_killed_web_process_is_replaced_and_the_page_greets_again(app):
    greets_by_typing(app, "Mai")
    mark_page(app)
    ends = web_processes(app.ravo.pid())
    assert ends, "no web process found"
    for pid in ends:
        os.kill(pid, signal.SIGKILL)
    wait_for_log(app, 'dremin: the web process of window "main" crashed; reloading its page\n')
    wait_for_a_fresh_page(app)
    greets_by_typing(app)


# Answers /away with a redirect to a file: address, and anything else with a small page.
REDIRECTING_SERVER = """
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/away":
            self.send_response(302)
            self.send_header("Location", "file:///etc/hostname")
            self.end_headers()
            return
        body = b"<!doctype html><title>frame</title><a href=/away id=away>away</a>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
"""


@pytest.fixture
def redirecting_server():
    port = free_port()
    server = subprocess.Popen([sys.executable, "-c", REDIRECTING_SERVER, str(port)])
    try:
        wait_for_port(port, server)
        yield f"http://127.0.0.1:{port}"
    finally:
        server.kill()
        server.wait()


@pytest.mark.parametrize("how", ["frame source", "link in the frame"])
def test_a_foreign_frame_redirected_to_a_file_address_leaves_no_frozen_window(
        app, redirecting_server, how):
    mark_page(app)
    if how == "frame source":
        add_frame(app, "other", redirecting_server + "/away")
    else:
        add_frame(app, "other", redirecting_server + "/")
        app.switch_to.frame("other")
        WebDriverWait(app, DEADLINE).until(
            lambda d: d.execute_script("return document.readyState") == "complete")
        app.execute_script("document.getElementById('away').click();")
        app.switch_to.default_content()
    # Whether the engine refuses the load in the frame or its web process ends over it, the
    # window answers again: greeting works on the page as it is, or on its reload.
    def answers(driver):
        try:
            return driver.execute_script(
                "return document.readyState === 'complete' && "
                "typeof window.__DREMIN_INTERNALS__ === 'object';")
        except WebDriverException:
            return False
    WebDriverWait(app, DEADLINE).until(answers)
    greets_by_typing(app)
    assert "panicked" not in app.ravo.stderr()
