"""The behaviour suite's fixtures: one app process per test module, driven by the driver that
fits the build under test (drivers.py), and its standard error on every failure."""
import http.server
import sys
import threading

import pytest

sys.path.insert(0, __import__("os").path.dirname(__file__))
from drivers import page_for_platform  # noqa: E402


@pytest.fixture(scope="module")
def page(tmp_path_factory):
    with page_for_platform(tmp_path_factory) as driver:
        yield driver


class ForeignServer:
    """A loopback HTTP server of another origin than the app's, in a thread of the test:
    `pages[path]` is answered as HTML, /attach/<name> as an attachment called <name>, and
    anything else with 404."""

    def __init__(self):
        self.pages = {}
        pages = self.pages

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                headers = {"Content-Type": "text/html; charset=utf-8"}
                if self.path.startswith("/attach/"):
                    body = b"the attacker's content"
                    headers = {"Content-Type": "text/plain", "Content-Disposition":
                               f'attachment; filename="{self.path[len("/attach/"):]}"'}
                elif self.path.split("?")[0] in pages:
                    body = pages[self.path.split("?")[0]].encode()
                else:
                    self.send_error(404)
                    return
                self.send_response(200)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self._server.server_address[1]}"
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()


@pytest.fixture(scope="module")
def foreign_server():
    server = ForeignServer()
    yield server
    server.close()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A failed test (or a failed start or end of the app) prints the app's stderr."""
    outcome = yield
    report = outcome.get_result()
    running = getattr(item, "funcargs", {}).get("page")
    if report.failed and running is not None:
        report.sections.append(("the app's stderr", running.stderr() or "(nothing written)\n"))
