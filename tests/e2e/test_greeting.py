"""The greeting page end to end: the real window, page, bridge and `greet`."""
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


ARG_CASES = [
    ({}, "command greet missing required key name"),
    ({"Name": "Lan"}, "command greet missing required key name"),
    ({"name": 42}, "invalid type: integer `42`, expected a borrowed string"),
    ({"name": -7}, "invalid type: integer `-7`, expected a borrowed string"),
    ({"name": 1.5}, "invalid type: floating point `1.5`, expected a borrowed string"),
    ({"name": None}, "invalid type: null, expected a borrowed string"),
    ({"name": True}, "invalid type: boolean `true`, expected a borrowed string"),
    ({"name": ["Lan"]}, "invalid type: sequence, expected a borrowed string"),
    ({"name": {"first": "Lan"}}, "invalid type: map, expected a borrowed string"),
    ([1, 2], "command greet missing required key name"),
]


def test_argument_errors_name_what_is_wrong(app):
    prefix = "invalid args `name` for command `greet`: "
    for args, inner in ARG_CASES:
        assert invoke(app, "greet", args) == ("error", prefix + inner), args
    assert invoke(app, "greet", raw_args_js="new Uint8Array([1, 2, 3])") == (
        "error",
        prefix + "command greet expected a value for key name but the IPC call used a bytes payload")
    # Other members are ignored.
    assert invoke(app, "greet", {"name": "Lan", "extra": 1}) == ("ok", greeting("Lan"))


def test_only_the_exact_command_name_is_handled(app):
    for command in ("Greet", "GREET", " greet", "greet ", "greetings", "unknown"):
        assert invoke(app, command, {"name": "x"}) == ("error", f"Command {command} not found")


def test_two_quick_calls_get_one_reply_each_in_order(app):
    replies = app.execute_async_script("""
        const done = arguments[0];
        const invoke = window.__DREMIN_INTERNALS__.invoke;
        const order = [];
        Promise.all(["A", "B"].map((n) => invoke("greet", {name: n}).then((r) => order.push(r))))
            .then(() => done(order));
    """)
    assert replies == [greeting("A"), greeting("B")]


def test_closing_the_window_ends_the_process_with_status_0(app):
    app.close()
    assert app.ravo.exit_status() == 0
