"""Native menus in the real window: a page's menu becomes the window's bar above its web view,
its items' accelerators activate them, and a popup opens where the page asks; each activated
item reaches the page as the event "dremin://menu" with the item's id."""
import re
import subprocess
import time

from selenium.webdriver.support.ui import WebDriverWait

from conftest import DEADLINE, find_window

RUN = """
    const done = arguments[arguments.length - 1];
    (async () => { %s })().then((v) => done(["ok", v]), (e) => done(["error", String(e)]));
"""

# Every script starts so: what the page hears of its menus collects in window.heard.
LISTEN = """
    const d = window.__DREMIN__;
    const m = d.menu;
    if (!window.heard) {
        window.heard = [];
        await d.event.listen("dremin://menu", (e) => window.heard.push(e.payload));
    }
"""


def run(app, body):
    return app.execute_async_script(RUN % (LISTEN + body))


def wait_heard(app, count):
    WebDriverWait(app, DEADLINE).until(
        lambda d: len(d.execute_script("return window.heard || []")) >= count)
    return app.execute_script("return window.heard")


def window_info(window):
    return subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout


def geometry(window):
    """x, y, width, height of an X window on the screen."""
    shown = window_info(window)
    return tuple(int(re.search(rf"{name}:\s+(-?\d+)", shown).group(1))
                 for name in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def popup_windows(pid):
    """The visible popups of process `pid`: the override-redirect windows that draw (GTK keeps
    tiny input-only ones of that kind too)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), ""],
                           capture_output=True, text=True).stdout.split()
    popups = []
    for window in found:
        shown = window_info(window)
        if ("Override Redirect State: yes" in shown and "Class: InputOutput" in shown
                and geometry(window)[2] > 1):
            popups.append(window)
    return popups


def press(window, *keys):
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", *keys], check=True)


def test_a_window_menu_sits_above_the_page_and_its_accelerators_reach_it(app):
    before = app.execute_script("return window.innerHeight")
    assert run(app, """
        const open = await m.MenuItem.new({id: "open", text: "Open", accelerator: "Ctrl+Shift+K"});
        const wrap = await m.CheckMenuItem.new(
            {id: "wrap", text: "Wrap", accelerator: "CmdOrCtrl+Shift+J"});
        const line = await m.PredefinedMenuItem.new({item: "separator"});
        const file = await m.Submenu.new({text: "File", items: [open, line, wrap]});
        const bar = await m.Menu.new({id: "bar", items: [file]});
        window.wrap = wrap;
        return [await bar.setAsWindowMenu(),
                (await file.items()).map((item) => item instanceof m.CheckMenuItem ? "check"
                    : item instanceof m.MenuItem ? "item"
                    : item instanceof m.PredefinedMenuItem ? "predefined" : "?"),
                (await file.get("wrap")).id, await wrap.isChecked()];
    """) == ["ok", [None, ["item", "predefined", "check"], "wrap", False]]
    # The bar takes its height from the web view.
    WebDriverWait(app, DEADLINE).until(
        lambda d: d.execute_script("return window.innerHeight") < before)
    bar_height = before - app.execute_script("return window.innerHeight")
    assert 10 <= bar_height <= 60, bar_height

    window = find_window(app.ravo.pid())
    press(window, "ctrl+shift+k")
    assert wait_heard(app, 1) == ["open"]
    press(window, "ctrl+shift+j")
    assert wait_heard(app, 2) == ["open", "wrap"]
    # The check item flipped as it was activated.
    assert run(app, "return await window.wrap.isChecked();") == ["ok", True]
    # A disabled item is not activated, and the accelerators of a replaced bar go with it.
    assert run(app, """
        const bar = await m.Menu.new({items: [
            await m.MenuItem.new({id: "off", text: "Off", enabled: false, accelerator: "Ctrl+Shift+L"}),
            await m.MenuItem.new({id: "on", text: "On", accelerator: "Ctrl+Shift+M"})]});
        await bar.setAsWindowMenu();
        return null;
    """) == ["ok", None]
    # The window handles its keys in order: once the last is heard, the others were handled.
    press(window, "ctrl+shift+l", "ctrl+shift+k", "ctrl+shift+m")
    assert wait_heard(app, 3) == ["open", "wrap", "on"]


def test_a_popup_opens_where_the_page_asks_and_its_item_reaches_the_page(app):
    pid = app.ravo.pid()
    window = find_window(pid)
    assert run(app, """
        const menu = await m.Menu.new({items: [await m.MenuItem.new({id: "first", text: "First"}),
                                               await m.MenuItem.new({id: "second", text: "Second"})]});
        return await menu.popup({x: 40, y: 30});
    """) == ["ok", None]
    # The popup is a window of its own at that point of the web view (which fills the window).
    deadline = time.monotonic() + DEADLINE
    while not (popups := popup_windows(pid)):
        assert time.monotonic() < deadline, "no popup window appeared"
        time.sleep(0.1)
    assert len(popups) == 1, popups
    main_x, main_y, _, _ = geometry(window)
    popup_x, popup_y, width, height = geometry(popups[0])
    assert (popup_x - main_x, popup_y - main_y) == (40, 30)
    assert width > 20 and height > 20, (width, height)
    # The popup holds the keyboard: the first item is chosen with the keys.
    subprocess.run(["xdotool", "key", "Down", "Down", "Return"], check=True)
    assert wait_heard(app, 1) == ["second"]


def popup_pixels(window):
    """The popup's pixels, as (width, height, RGB bytes)."""
    _, _, width, height = geometry(window)
    rgb = subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    return width, height, rgb


def test_an_items_icon_is_drawn_beside_its_text(app):
    pid = app.ravo.pid()
    # A magenta square, a colour no theme draws a menu with.
    assert run(app, """
        const pixels = [];
        for (let i = 0; i < 16 * 16; ++i) pixels.push(255, 0, 255, 255);
        const icon = await d.image.Image.new(pixels, 16, 16);
        const plain = await m.MenuItem.new({id: "plain", text: "Plain"});
        const shown = await m.MenuItem.new({id: "shown", text: "Shown", accelerator: "Ctrl+Shift+U"});
        await shown.setIcon(icon);
        const menu = await m.Menu.new({items: [plain, shown]});
        return await menu.popup({x: 40, y: 30});
    """) == ["ok", None]
    deadline = time.monotonic() + DEADLINE
    while not (popups := popup_windows(pid)):
        assert time.monotonic() < deadline, "no popup window appeared"
        time.sleep(0.1)
    # Drawn once the popup maps; read until the icon is there (or the deadline passes).
    while True:
        width, height, rgb = popup_pixels(popups[0])
        magenta = [(i // 3 % width, i // 3 // width) for i in range(0, len(rgb) - 2, 3)
                   if rgb[i:i + 3] == b"\xff\x00\xff"]
        if len(magenta) >= 16 * 16 or time.monotonic() >= deadline:
            break
        time.sleep(0.1)
    assert len(magenta) >= 16 * 16, (width, height, len(magenta))
    # In the second item's row, left of its text.
    assert min(y for _, y in magenta) >= height // 2 - 4, (height, magenta[:4])
    assert max(x for x, _ in magenta) < width // 2, (width, magenta[-4:])
    subprocess.run(["xdotool", "key", "Escape"], check=True)
