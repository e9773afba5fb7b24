"""The notes app, built against the installed Dremin, driven through WebKitWebDriver.

    APP_BINARY=<built notes> python3 -m pytest examples/notes/tests     (ctest runs it so)
"""
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from conftest import DEADLINE


def invoke(driver, command, args):
    """Calls the command bridge from the page; returns ["ok", value] or ["error", value]."""
    return driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        window.__DREMIN_INTERNALS__.invoke(arguments[0], arguments[1]).then(
            (value) => done(["ok", value]), (error) => done(["error", String(error)]));
    """, command, args)


def text_of(driver, element_id):
    return driver.find_element(By.ID, element_id).get_attribute("textContent")


def test_the_page_adds_and_lists_notes(app):
    # The heading comes from the shell's `plugin:app|name`, which the capability grants.
    WebDriverWait(app, DEADLINE).until(lambda d: text_of(d, "app-name") == "Notes")
    for count, (title, body) in enumerate([("Mua sắm", "gạo, <b>trà</b>"), ("Gọi", "")], 1):
        app.find_element(By.ID, "note-title").clear()
        app.find_element(By.ID, "note-title").send_keys(title)
        app.find_element(By.ID, "note-body").clear()
        if body:
            app.find_element(By.ID, "note-body").send_keys(body)
        app.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        expected = f"Note {count} added; {count} in all."
        WebDriverWait(app, DEADLINE).until(lambda d: text_of(d, "note-status") == expected)
    items = app.find_elements(By.CSS_SELECTOR, "#note-list li")
    assert [item.get_attribute("textContent") for item in items] == [
        "Mua sắm: gạo, <b>trà</b>", "Gọi: "]
    assert [item.get_attribute("data-id") for item in items] == ["1", "2"]


def test_the_native_side_tells_the_page_of_each_added_note(app):
    assert invoke(app, "add_note", {"note": {"title": "</p>\u2028${x}"}})[0] == "ok"
    WebDriverWait(app, DEADLINE).until(
        lambda d: text_of(d, "note-event") == "Heard note 1: </p>\u2028${x}")


def test_commands_take_and_give_structured_values(app):
    invalid = "invalid args `note` for command `add_note`: "
    cases = [
        ("add_note", {"note": {"title": "a", "body": "b"}}, ["ok", {"id": 1, "count": 1}]),
        ("add_note", {"note": {"title": "c"}}, ["ok", {"id": 2, "count": 2}]),
        ("list_notes", {}, ["ok", [{"id": 1, "title": "a", "body": "b"},
                                   {"id": 2, "title": "c", "body": ""}]]),
        ("add_note", {"note": {"body": "b"}},
         ["error", invalid + "a note needs a `title` that is a non-empty string"]),
        ("add_note", {"note": {"title": "a", "body": 7}},
         ["error", "invalid args `note.body` for command `add_note`: "
                   "invalid type: integer `7`, expected a string"]),
        ("add_note", {"note": "a"},
         ["error", invalid + "invalid type: string \"a\", expected a map"]),
        ("add_note", {}, ["error", invalid + "command add_note missing required key note"]),
        ("remove_note", {}, ["error", "Command remove_note not found"]),
        # Only what the capability grants passes.
        ("plugin:app|version", {}, ["ok", "0.1.0"]),
        ("plugin:window|close", {}, ["error", "Command plugin:window|close not allowed by ACL"]),
    ]
    for command, args, expected in cases:
        assert invoke(app, command, args) == expected, command
