"""The page's look in the light and the dark colour scheme, as the web view computes it.

Each test also saves a screenshot (into RAVO_SCREENSHOT_DIR when set) for a person to look at.
"""
import os
import pathlib
import subprocess

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from conftest import DEADLINE, find_window

STYLE = """
    const [selector, property] = arguments;
    return getComputedStyle(document.querySelector(selector)).getPropertyValue(property);
"""


def style(driver, selector, prop):
    return driver.execute_script(STYLE, selector, prop)


def save_screenshot(driver, name):
    """Saves the window as the X server shows it. (The automation snapshot of WebKitGTK
    2.50 never answers while a dark GTK theme is in use, so the display is read instead.)"""
    folder = pathlib.Path(os.environ.get("RAVO_SCREENSHOT_DIR", "/tmp"))
    folder.mkdir(parents=True, exist_ok=True)
    window = find_window(driver.ravo.pid())
    subprocess.run(["import", "-window", window, str(folder / f"{name}.png")], check=True,
                   timeout=DEADLINE)


@pytest.fixture
def dark_app_env(app_env):
    app_env["GTK_THEME"] = "Adwaita:dark"
    return app_env


def test_light_scheme(app):
    assert app.execute_script("return matchMedia('(prefers-color-scheme: dark)').matches") is False
    assert style(app, ":root", "background-color") == "rgb(246, 246, 246)"
    assert style(app, ":root", "color") == "rgb(15, 15, 15)"
    assert style(app, "#greet-input", "background-color") == "rgb(255, 255, 255)"
    assert style(app, "button", "border-top-color") == "rgba(0, 0, 0, 0)"
    assert style(app, "button", "cursor") == "pointer"
    assert style(app, "#greet-input", "margin-right") == "5px"
    assert style(app, "h1", "line-height") == "24px"
    assert float(style(app, "#greet-input", "padding-left")[:-2]) == pytest.approx(19.2)
    assert style(app, ".container", "padding-top") == "60px"  # 10vh of 600 px
    # Focus draws no outline.
    app.find_element(By.ID, "greet-input").click()
    assert style(app, "#greet-input", "outline-style") == "none"
    save_screenshot(app, "page-light")
    button = app.find_element(By.TAG_NAME, "button")
    ActionChains(app).move_to_element(button).perform()
    # The pointer is over the button, then the border colour changes over a 0.25 s transition.
    WebDriverWait(app, DEADLINE).until(
        lambda d: d.execute_script("return arguments[0].matches(':hover')", button))
    WebDriverWait(app, DEADLINE).until(
        lambda d: style(d, "button", "border-top-color") == "rgb(57, 108, 216)")


@pytest.mark.usefixtures("dark_app_env")
def test_dark_scheme(app):
    assert app.execute_script("return matchMedia('(prefers-color-scheme: dark)').matches") is True
    assert style(app, ":root", "background-color") == "rgb(47, 47, 47)"
    assert style(app, ":root", "color") == "rgb(246, 246, 246)"
    assert style(app, "#greet-input", "color") == "rgb(255, 255, 255)"
    assert style(app, "#greet-input", "background-color") == "rgba(15, 15, 15, 0.596)"
    save_screenshot(app, "page-dark")
