"""A page whose script never returns is not the end of the window: once the engine has said for
10 seconds that the page does not respond, the shell asks the user, in its own dialog titled
with the app's name, whether to reload it or keep waiting. Wait asks again only after another
10 seconds; Reload loads the page again (no crash, no stopped page) and a name typed into it is
greeted.

The spin starts in the page's handler of a click, which the test makes as a user does: the
engine notices a page that does not respond when it does not take the input it was handed.
WebDriver's calls wait for the page, which never answers once it spins, and WebKitWebDriver ends
its session with the web process that Reload ends: after the click the test works the window as
a user does (xdotool) and reads what the app says on its stderr."""
import subprocess
import time

import pytest
from selenium.webdriver.common.by import By

from conftest import DEADLINE, GREETING_TAIL, find_window, invoke
from test_web_process import Greeting

APP_NAME = "Talvenor Ravo"
# How long the shell waits for a page that does not respond before it asks.
PATIENCE = 10
NOT_RESPONDING = 'dremin: the page of window "main" is not responding\n'
ASKING = 'dremin: asking the user whether to reload the page of window "main"\n'
RELOADING = ('dremin: the web process of window "main" was ended to reload its page, which did '
             "not respond\n")
# What the shell writes of a crash, and once it gives up reloading a page.
CRASH_LINES = ("crashed; reloading its page", "so the window shows that its page stopped working")
# Long enough for the engine to notice, the patience and a loaded machine.
QUESTION_DEADLINE = PATIENCE + 3 * DEADLINE


def complete_lines(app) -> list:
    """The lines of the app's stderr that it has finished writing."""
    return [line + "\n" for line in app.ravo.stderr().split("\n")[:-1]]


def wait_for_line(app, line: str, count: int, deadline: float) -> None:
    """Waits until the app has written `line` `count` times."""
    end = time.monotonic() + deadline
    while complete_lines(app).count(line) < count:
        assert time.monotonic() < end, f"the app did not write {line!r} {count} times"
        time.sleep(0.2)


def spin_on_click(app, window: str, seconds=None) -> None:
    """Has the page's next click spin for `seconds` (for good without), and clicks the page."""
    app.execute_script(
        "const seconds = arguments[0];"
        " document.addEventListener('mousedown', () => {"
        "   const end = seconds === null ? Infinity : Date.now() + seconds * 1000;"
        "   while (Date.now() < end) {}"
        " }, {once: true});", seconds)
    heading = app.find_element(By.TAG_NAME, "h1").rect
    subprocess.run(["xdotool", "mousemove", "--window", window,
                    str(int(heading["x"] + heading["width"] // 2)),
                    str(int(heading["y"] + heading["height"] // 2)), "click", "1"], check=True)


def question_dialogs(pid: int) -> list:
    """The app's visible windows titled exactly with its name (a search by name ignores case,
    and the main window's title differs only in case)."""
    found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                            "--name", f"^{APP_NAME}$"], capture_output=True, text=True)
    return [window for window in found.stdout.split()
            if subprocess.run(["xdotool", "getwindowname", window], capture_output=True,
                              text=True).stdout.rstrip("\n") == APP_NAME]


def wait_until(condition, what: str):
    end = time.monotonic() + DEADLINE
    while not (value := condition()):
        assert time.monotonic() < end, what
        time.sleep(0.1)
    return value


def answer(app, key: str) -> float:
    """Presses `key` in the open question and waits until it is gone; returns the moment just
    before the key was pressed."""
    pid = app.ravo.pid()
    dialog = wait_until(lambda: next(iter(question_dialogs(pid)), None), "no question shown")
    subprocess.run(["xdotool", "windowfocus", "--sync", dialog], check=True)
    pressed = time.monotonic()
    subprocess.run(["xdotool", "key", key], check=True)
    wait_until(lambda: dialog not in question_dialogs(pid), "the question stayed open")
    return pressed


def test_a_spinning_page_is_asked_about_wait_asks_again_later_and_reload_brings_it_back(
        ended_app):
    app = ended_app
    greeting = Greeting(app)
    spin_on_click(app, greeting.window)
    wait_for_line(app, NOT_RESPONDING, 1, QUESTION_DEADLINE)
    wait_for_line(app, ASKING, 1, QUESTION_DEADLINE)
    assert complete_lines(app).count(NOT_RESPONDING) == 1

    # Wait: the page goes on not responding, and the question comes again, not before another
    # patience has passed.
    waited = answer(app, "alt+w")
    wait_for_line(app, ASKING, 2, QUESTION_DEADLINE)
    assert time.monotonic() - waited >= PATIENCE

    # Reload: the page is back, with no crash and no stopped page, and greets a typed name.
    answer(app, "alt+r")
    greeting.typed_name_is_greeted_again(RELOADING)
    stderr = app.ravo.stderr()
    assert not any(line in stderr for line in CRASH_LINES), stderr
    assert complete_lines(app).count(ASKING) == 2


RESPONDS_AGAIN = 'dremin: the page of window "main" responds again\n'
# Long enough for the question to come first on a busy machine.
SPIN_SECONDS = 3 * PATIENCE


def test_a_page_that_responds_again_takes_the_question_away(app):
    spin_on_click(app, find_window(app.ravo.pid()), SPIN_SECONDS)
    wait_for_line(app, NOT_RESPONDING, 1, QUESTION_DEADLINE)
    end = time.monotonic() + QUESTION_DEADLINE
    while ASKING not in (lines := complete_lines(app)):
        if RESPONDS_AGAIN in lines:
            pytest.skip("the page responded again before the question came (a busy machine)")
        assert time.monotonic() < end, "no question"
        time.sleep(0.2)
    pid = app.ravo.pid()
    wait_until(lambda: question_dialogs(pid), "no question shown")
    wait_for_line(app, RESPONDS_AGAIN, 1, SPIN_SECONDS + DEADLINE)
    wait_until(lambda: not question_dialogs(pid), "the question stayed open")
    assert invoke(app, "greet", {"name": "Lan"}) == ("ok", "Chào Lan" + GREETING_TAIL)
    assert complete_lines(app).count(ASKING) == 1
