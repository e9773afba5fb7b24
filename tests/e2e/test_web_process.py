"""A web process that ends is not the end of the window: the shell logs it, reloads the page,
and a name typed into the reloaded page is greeted. Its end may come from outside (kill -9) or
from a hostile frame (a frame of another origin redirected to a file: address, which this
engine answers by ending the web process).

WebKitWebDriver ends its session when the web process ends, so after the end the test works
the window as a user does: it clicks and types with xdotool and reads the greeting off the
screen, comparing it with the greeting the page showed before, pixel for pixel."""
import os
import pathlib
import signal
import subprocess
import time

import pytest
from selenium.webdriver.common.by import By

from conftest import (DEADLINE, GREETING_TAIL, add_frame, child_pids, find_window, submit_name,
                      wait_for_message)

# The kernel keeps 15 bytes of a process's name.
WEB_PROCESS_NAME = "WebKitWebProces"
ENDED = 'dremin: the web process of window "main" crashed; reloading its page\n'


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


def pixels(window: str, rect: dict) -> bytes:
    """The window's pixels in `rect` (CSS pixels of the page, which fills the window)."""
    geometry = f"{rect['width']}x{rect['height']}+{rect['x']}+{rect['y']}"
    return subprocess.run(["import", "-window", window, "-crop", geometry, "+repage", "rgb:-"],
                          capture_output=True, check=True).stdout


def wait_until(condition, what: str) -> None:
    deadline = time.monotonic() + DEADLINE
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.1)


class Greeting:
    """Where the page shows its field and its greeting, and how the greeting for `name` looks,
    learnt through WebDriver while the first web process lives."""

    def __init__(self, app, name="Lan"):
        self.app, self.name = app, name
        self.window = find_window(app.ravo.pid())
        submit_name(app, name)
        assert wait_for_message(app, "Chào " + name + GREETING_TAIL)
        rect = lambda element_id: {k: int(v) for k, v in app.find_element(
            By.ID, element_id).rect.items()}
        self.field = rect("greet-input")
        self.message = rect("greet-msg")
        self.greeted = pixels(self.window, self.message)

    def typed_name_is_greeted_again(self, ended: str = ENDED) -> None:
        """After the web process ended (the app wrote `ended` once): the reloaded page (without
        the greeting) takes the name typed into its field and shows the same greeting."""
        wait_until(lambda: self.app.ravo.stderr().count(ended) == 1, self.app.ravo.stderr())
        wait_until(lambda: pixels(self.window, self.message) != self.greeted,
                   "the page was not reloaded")
        x = self.field["x"] + self.field["width"] // 2
        y = self.field["y"] + self.field["height"] // 2
        # The click may come before the reloaded page takes input: the name is typed again
        # until the greeting shows.
        def greeted():
            subprocess.run(["xdotool", "mousemove", "--window", self.window, str(x), str(y),
                            "click", "1", "key", "--clearmodifiers", "ctrl+a", "BackSpace",
                            "type", self.name], check=True)
            subprocess.run(["xdotool", "key", "Return"], check=True)
            answer_deadline = time.monotonic() + 2
            while time.monotonic() < answer_deadline:
                if pixels(self.window, self.message) == self.greeted:
                    return True
                time.sleep(0.1)
            return False
        wait_until(greeted, "the typed name was not greeted")


def test_a_killed_web_process_is_replaced_and_a_typed_name_is_greeted(ended_app):
    greeting = Greeting(ended_app)
    ends = web_processes(ended_app.ravo.pid())
    assert ends, "no web process found"
    # The app's views never composite, so its web processes start with compositing mode (and
    # its buffer renderer) off.
    for pid in ends:
        environment = pathlib.Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
        assert b"WEBKIT_DISABLE_COMPOSITING_MODE=1" in environment
        assert b"GDK_GL=disable" in environment
        assert b"WEBKIT_DISABLE_DMABUF_RENDERER=1" in environment
    for pid in ends:
        os.kill(pid, signal.SIGKILL)
    greeting.typed_name_is_greeted_again()


def test_a_foreign_frame_redirected_to_a_file_address_leaves_no_frozen_window(
        ended_app, redirecting_server):
    greeting = Greeting(ended_app)
    add_frame(ended_app, "other", redirecting_server + "/away")
    greeting.typed_name_is_greeted_again()
    assert "panicked" not in ended_app.ravo.stderr()
