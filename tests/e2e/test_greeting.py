"""The greeting page end to end: the real window, page, bridge and `greet`. The answers to
calls (argument errors, exact command names, calls made together) are in the shared tables of
tests/behaviour, which run on the Windows build too."""
import pytest
from selenium.webdriver.common.by import By

from conftest import GREETING_TAIL, invoke, message_text, submit_name, wait_for_message


def greeting(name):
    return "Chào " + name + GREETING_TAIL


def test_window_shows_the_page_from_the_bundle(app):
    assert app.title == "Talvenor ravo"
    assert app.current_url == "dremin://localhost/index.html"
    size = app.execute_script("return [window.innerWidth, window.innerHeight]")
    assert size == [800, 600]
    assert app.find_element(By.TAG_NAME, "h1").text == "Talvenor ravo"
    assert app.find_element(By.ID, "greet-input").get_attribute("placeholder") == "Tên của bạn"
    assert message_text(app) == ""
    # The page's own script is a module from the bundle, and its style sheet applied.
    assert app.execute_script(
        "return getComputedStyle(document.querySelector('.row')).display") == "flex"


def test_button_and_enter_greet_and_replace_the_message(app):
    submit_name(app, "Lan")
    assert wait_for_message(app, greeting("Lan")) == "Chào Lan! Lời chào này do phần C++ viết."
    submit_name(app, "Minh", submit="enter")
    wait_for_message(app, greeting("Minh"))
    # Neither submission navigated or reloaded the page; the field keeps the name.
    assert app.current_url == "dremin://localhost/index.html"
    assert app.find_element(By.ID, "greet-input").get_attribute("value") == "Minh"


@pytest.mark.parametrize("name", [
    "",                                   # still a call, with the empty name
    "  Lan  ",                            # spaces kept
    "<b>Lan</b> & <i>Minh</i>",           # markup shown literally
])
def test_names_come_back_unchanged(app, name):
    submit_name(app, name)
    wait_for_message(app, greeting(name))
    assert app.execute_script("return document.getElementById('greet-msg').childElementCount") == 0


def test_a_refused_call_leaves_the_previous_greeting(app):
    submit_name(app, "Lan")
    wait_for_message(app, greeting("Lan"))
    assert invoke(app, "Greet", {"name": "x"}) == ("error", "Command Greet not found")
    assert message_text(app) == greeting("Lan")


def test_long_and_non_ascii_names_round_trip_byte_for_byte(app):
    long_name = "Nguyễn Thị Lan " * 2000
    nfc = "Nguyễn"
    nfd = "Nguye\u0302\u0303n"
    for name in (long_name, nfc, nfd, "李小龍 🌸", 'quote " backslash \\ newline \n tab \t'):
        assert invoke(app, "greet", {"name": name}) == ("ok", greeting(name))


def test_closing_the_window_ends_the_process_with_status_0(app):
    app.close()
    assert app.ravo.exit_status() == 0
