"""A page whose renderer ends is not the end of the window, on both builds: the shell logs it and
loads the page again, with its bridge; a page that keeps ending it shows the shell's stopped
page, whose button brings the page back. A module of its own: the ends count against the app's
budget for the rest of its run."""
import time

import pytest

from cases import case, greeting
from drivers import DEADLINE, PROBE_INTERVAL, RELOADED

# WebKitWebDriver ends its session when the web process ends: nothing of the page can be read
# through it afterwards (tests/e2e/test_web_process.py works the window as a user does).
SESSION_ENDS = {"linux": "WebKitWebDriver ends its session with the web process, so the page "
                         "after the end cannot be driven"}
# (how the renderer ends)
ENDS = [case("once", "once", not_run_on=SESSION_ENDS)]
REPEATED_ENDS = [case("until the shell stops", "repeatedly", not_run_on=SESSION_ENDS)]


@pytest.mark.parametrize("ends", ENDS)
def test_a_crashed_page_is_loaded_again_with_its_bridge(page, ends):
    ended = page.RENDERER_ENDED
    earlier = sum(line == ended for line in page.stderr_lines())
    page.evaluate("(window.__behaviourBeforeReload = true, true)")
    page.crash_renderer()
    assert [line for line in page.wait_for_log(ended, count=earlier + 1)
            if line == ended] == [ended] * (earlier + 1)
    page.wait_for("the reloaded page", RELOADED)
    assert page.invoke("greet", {"name": "Lan"}) == ("ok", greeting("Lan"))
    # A name typed into the reloaded page is greeted.
    page.type_text("#greet-input", "Minh")
    page.press_enter("#greet-input")
    page.wait_for("the greeting", "document.getElementById('greet-msg').textContent === arg",
                  greeting("Minh"))


STOPPED = "so the window shows that its page stopped working"
STOPPED_PAGE = ("location.protocol === 'data:' && document.readyState === 'complete'"
                " && document.body.innerText")


@pytest.mark.parametrize("ends", REPEATED_ENDS)
def test_a_page_that_keeps_crashing_shows_the_stopped_page_whose_button_brings_it_back(page,
                                                                                       ends):
    # Each end is followed by the next as soon as the new renderer runs, until the shell gives
    # up on reloading.
    # A renderer not yet running cannot be ended: it is asked again until the shell reports it.
    deadline = time.monotonic() + DEADLINE
    while not any(STOPPED in line for line in page.stderr_lines()):
        assert time.monotonic() < deadline, "the page was never stopped"
        page.crash_renderer()
        time.sleep(PROBE_INTERVAL)
    assert "Talvenor Ravo" in page.wait_for("the stopped page", STOPPED_PAGE)
    page.evaluate("(window.__behaviourBeforeReload = true,"
                  " document.querySelector('button').click(), true)")
    page.wait_for("the page again", RELOADED)
    assert page.evaluate("location.href") == page.origin + "/index.html"
    assert page.invoke("greet", {"name": "Minh"}) == ("ok", greeting("Minh"))
