"""The app's window, driven through WebKitWebDriver: the page, its command and its permissions."""
import pytest

pytest.importorskip("selenium", reason="selenium (python3-selenium) is not installed")
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

from app_identity import NAME  # noqa: E402
from conftest import DEADLINE  # noqa: E402

NO_NAME = "invalid args `name` for command `greet`: "


def invoke(driver, command, args):
    """Calls a command from the page; returns ["ok", value] or ["error", message]."""
    return driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        window.__DREMIN__.core.invoke(arguments[0], arguments[1]).then(
            (value) => done(["ok", value]), (error) => done(["error", String(error)]));
    """, command, args)


def reply_of(driver):
    reply = driver.find_element(By.ID, "greet-reply")
    return [reply.get_attribute("data-outcome"), reply.get_attribute("textContent")]


def test_the_page_greets_through_the_command(app):
    # The heading is the app's name, as the shell tells it to the page.
    assert app.find_element(By.ID, "app-name").get_attribute("textContent") == NAME
    cases = [
        ("Ada", ["ok", "Hello, Ada!"]),
        ("<b>Mai</b>", ["ok", "Hello, <b>Mai</b>!"]),
        ("", ["error", NO_NAME + "a greeting needs a non-empty `name`"]),
    ]
    for name, expected in cases:
        field = app.find_element(By.ID, "greet-name")
        field.clear()
        if name:
            field.send_keys(name)
        app.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        WebDriverWait(app, DEADLINE).until(lambda d: reply_of(d) == expected)


def test_the_command_takes_a_struct_and_answers_errors(app):
    cases = [
        ("greet", {"name": "Ada"}, ["ok", {"message": "Hello, Ada!"}]),
        ("greet", {"name": ""}, ["error", NO_NAME + "a greeting needs a non-empty `name`"]),
        ("greet", {}, ["error", NO_NAME + "command greet missing required key name"]),
        ("greet", {"name": 7},
         ["error", NO_NAME + "invalid type: integer `7`, expected a string"]),
        ("farewell", {}, ["error", "Command farewell not found"]),
        # The shell's commands answer only as capabilities/main.json grants.
        ("plugin:app|version", {}, ["ok", "0.1.0"]),
        ("plugin:window|close", {}, ["error", "Command plugin:window|close not allowed by ACL"]),
    ]
    for command, args, expected in cases:
        assert invoke(app, command, args) == expected, command
