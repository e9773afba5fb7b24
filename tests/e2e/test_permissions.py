"""Page permissions end to end: what the page in the window `main` may call, the opener with
the system's default handler (a recording test handler), the link-click handler, the global
interfaces, and the refusals with their exact texts. The recording handler (`recorder`,
`opener_app`) lives in conftest.py."""
import os

from selenium.webdriver.common.by import By

from conftest import DREMIN_VERSION, RAVO_VERSION, invoke

IDENTIFIER = "vn.kelvo.dremin.ravo"


def refused(command):
    return ("error", f"Command {command} not allowed by ACL")


def window_title(app):
    return invoke(app, "plugin:window|title")


def test_granted_commands_are_answered(app):
    cases = [
        ("plugin:window|title", ("ok", "Talvenor ravo")),
        ("plugin:app|version", ("ok", RAVO_VERSION)),
        ("plugin:app|name", ("ok", "Talvenor Ravo")),
        ("plugin:app|identifier", ("ok", IDENTIFIER)),
        ("plugin:app|dremin_version", ("ok", DREMIN_VERSION)),
        ("plugin:app|supports_multiple_windows", ("ok", True)),
        ("plugin:window|is_resizable", ("ok", True)),
        ("plugin:window|is_decorated", ("ok", True)),
        ("plugin:window|is_closable", ("ok", True)),
        ("plugin:window|is_visible", ("ok", True)),
        ("plugin:window|get_all_windows", ("ok", ["main"])),
        ("plugin:window|inner_size", ("ok", {"width": 800, "height": 600})),
        ("plugin:webview|webview_size", ("ok", {"width": 800, "height": 600})),
        ("plugin:webview|get_all_webviews", ("ok", [{"label": "main", "windowLabel": "main"}])),
    ]
    assert [(command, invoke(app, command)) for command, _ in cases] == cases
    assert invoke(app, "plugin:window|scale_factor")[1] >= 1
    monitors = invoke(app, "plugin:window|available_monitors")
    assert monitors[0] == "ok" and monitors[1][0]["size"]["width"] > 0


def test_window_changes_are_refused_and_the_window_keeps_its_title(app):
    assert invoke(app, "plugin:window|close") == refused("plugin:window|close")
    assert invoke(app, "plugin:window|set_title", {"value": "Đổi"}) == refused(
        "plugin:window|set_title")
    assert invoke(app, "plugin:app|exit", {"code": 3}) == refused("plugin:app|exit")
    # Opening windows is not among the default permissions.
    assert invoke(app, "plugin:window|create", {"options": {"label": "second"}}) == refused(
        "plugin:window|create")
    assert window_title(app) == ("ok", "Talvenor ravo")
    assert app.title == "Talvenor ravo"
    assert len(app.window_handles) == 1


def test_a_press_on_a_drag_region_asks_to_move_the_window_and_is_refused(app):
    # The page has no drag region of its own; one is added for the test. Only the primary
    # button on a marked element asks, and this capability does not grant the move.
    outcome = app.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const region = document.createElement("div");
        region.setAttribute("data-dremin-drag-region", "");
        document.body.appendChild(region);
        const seen = [];
        const original = console.error;
        console.error = (...parts) => seen.push(parts.map(String).join(" "));
        const press = (button, target) => target.dispatchEvent(
            new MouseEvent("mousedown", {button, bubbles: true, cancelable: true}));
        const kept = [press(2, region), press(0, document.body), press(0, region)];
        // A later call's answer comes after the presses' answers.
        window.__DREMIN_INTERNALS__.invoke("plugin:app|name").then(() => {
            console.error = original;
            region.remove();
            done([kept, seen]);
        });
    """)
    assert outcome == [[True, True, False],
                       ["could not move the window: Command plugin:window|start_dragging "
                        "not allowed by ACL"]]
    assert invoke(app, "plugin:window|start_dragging") == refused("plugin:window|start_dragging")


def test_open_url_reaches_the_default_handler_and_only_within_the_scope(opener_app):
    app = opener_app
    url = "https://example.com/ravo?q=1&r=ä"
    assert invoke(app, "plugin:opener|open_url", {"url": url}) == ("ok", None)
    assert app.recorder.wait_for(1) == [url]

    refusals = [
        ({"url": "https://example.com/", "with": "firefox"},
         "Not allowed to open url https://example.com/ with firefox"),
        ({"url": "file:///etc/passwd"}, "Not allowed to open url file:///etc/passwd"),
        ({"url": "javascript:alert(1)"}, "Not allowed to open url javascript:alert(1)"),
        ({"url": "data:text/html,hi"}, "Not allowed to open url data:text/html,hi"),
        ({"url": "ftp://example.com/f"}, "Not allowed to open url ftp://example.com/f"),
        ({"url": "https://example.com/\n--x"}, "Not allowed to open url https://example.com/\n--x"),
        ({"url": 42}, "invalid args `url` for command `open_url`: invalid type: integer `42`, "
                      "expected a borrowed string"),
        ({}, "invalid args `url` for command `open_url`: command open_url missing required key url"),
        ({"url": "https://example.com/", "with": 5},
         "invalid args `with` for command `open_url`: invalid type: integer `5`, expected a string"),
    ]
    for args, message in refusals:
        assert invoke(app, "plugin:opener|open_url", args) == ("error", message), args

    # mailto and an upper-case scheme pass (the scheme is opened in its canonical case).
    assert invoke(app, "plugin:opener|open_url", {"url": "mailto:lan@example.com"}) == ("ok", None)
    assert invoke(app, "plugin:opener|open_url", {"url": "HTTPS://example.com/up"}) == ("ok", None)
    # Nothing refused reached the handler: only the three allowed addresses, in order.
    assert app.recorder.wait_for(3) == [url, "mailto:lan@example.com", "https://example.com/up"]
    # The app keeps compositing off, and the bus it found none of out of reach, in its own
    # processes only: launched programs never see its switches.
    assert app.recorder.own_variables() == ["unset unset unset unset"] * 3


LINKS_PAGE = """
    document.body.insertAdjacentHTML("beforeend", `
        <a id="blank" href="https://example.com/blank" target="_blank">blank</a>
        <a id="prevented" href="https://example.com/prevented" target="_blank">prevented</a>
        <a id="other-scheme" href="ftp://example.com/file" target="_blank">ftp</a>
        <a id="with-base" href="http://example.com/base">base</a>`);
    document.getElementById("prevented").addEventListener("click", (e) => e.preventDefault());
    document.getElementById("other-scheme").addEventListener("click", (e) => e.preventDefault());
"""


def test_link_clicks_that_leave_the_app_reach_the_default_handler(opener_app):
    app = opener_app
    app.execute_script(LINKS_PAGE)
    app.find_element(By.ID, "prevented").click()   # the page handled it: not ours
    app.find_element(By.ID, "other-scheme").click()  # not a scheme the opener takes
    app.find_element(By.ID, "blank").click()
    assert app.recorder.wait_for(1) == ["https://example.com/blank"]
    # A <base target="_blank"> makes every link leave the app.
    app.execute_script(
        "document.head.insertAdjacentHTML('beforeend', '<base target=\"_blank\">')")
    app.find_element(By.ID, "with-base").click()
    assert app.recorder.wait_for(2) == ["https://example.com/blank", "http://example.com/base"]
    assert app.current_url == "dremin://localhost/index.html"


def test_reveal_item_in_dir_opens_the_containing_folder(opener_app, tmp_path):
    app = opener_app
    folder = tmp_path / "thư mục"
    folder.mkdir()
    (folder / "a.txt").write_text("a")
    assert invoke(app, "plugin:opener|reveal_item_in_dir",
                  {"paths": [str(folder / "a.txt")]}) == ("ok", None)
    # GIO hands a local folder to the handler as a path.
    assert app.recorder.wait_for(1) == [str(folder)]
    bad = [
        ({"paths": ["relative/a.txt"]}, "reveal_item_in_dir: `relative/a.txt` is not an absolute path"),
        ({"paths": [str(folder / "missing")]}, f"reveal_item_in_dir: `{folder / 'missing'}` does not exist"),
        ({"paths": []}, "invalid args `paths` for command `reveal_item_in_dir`: "
                        "expected a non-empty sequence of paths"),
    ]
    for args, message in bad:
        assert invoke(app, "plugin:opener|reveal_item_in_dir", args) == ("error", message)


def test_global_interfaces_wrap_the_bridge(opener_app):
    app = opener_app
    assert app.execute_script("""
        const d = window.__DREMIN__;
        return [Object.getOwnPropertyNames(d).sort(), Object.keys(d.opener).sort(),
                Object.isFrozen(Object.prototype),
                JSON.stringify(window.__DREMIN_INTERNALS__.ipc)];
    """) == [["app", "clipboard", "core", "dialog", "event", "image", "menu", "notification",
              "opener", "path", "tray", "webview", "window"],
             ["openPath", "openUrl", "revealItemInDir"], False, '{"pattern":"brownfield"}']
    # A namespace is built when first read, then stays one frozen object held as a plain member.
    assert app.execute_script("""
        const d = window.__DREMIN__;
        const names = ["app", "event", "path", "window", "webview", "image", "menu", "tray"];
        const first = names.map((name) => d[name]);
        return [names.filter((name, i) => d[name] !== first[i] || !Object.isFrozen(first[i])
                    || !("value" in Object.getOwnPropertyDescriptor(d, name))),
                ["isMaximized", "setAlwaysOnTop", "toggleMaximize", "monitorFromPoint"].filter(
                    (method) => typeof d.window.Window.prototype[method] !== "function")];
    """) == [[], []]
    run = """
        const done = arguments[arguments.length - 1];
        (async () => { %s })().then((v) => done(["ok", v]), (e) => done(["error", String(e)]));
    """
    assert app.execute_async_script(run % """
        const d = window.__DREMIN__;
        return [await d.app.getVersion(), await d.app.getName(),
                await d.window.getCurrentWindow().title(),
                await d.path.appDataDir(), await d.path.join("a", "b/../c"),
                await d.path.basename("/x/y.txt", ".txt")];
    """) == ["ok", [RAVO_VERSION, "Talvenor Ravo", "Talvenor ravo",
                    os.path.join(app.recorder.log.parent / "xdg_data_home", IDENTIFIER),
                    "a/c", "y"]]
    # Menus are made natively; a tray icon drawn as a template belongs to another desktop.
    assert app.execute_async_script(run % """
        const menu = await window.__DREMIN__.menu.Menu.new({id: 'm'});
        return [menu.id, typeof menu.rid];
    """) == ["ok", ["m", "number"]]
    assert app.execute_async_script(run % """
        return await new window.__DREMIN__.tray.TrayIcon(1, 'x').setIconAsTemplate(true);
    """) == ["error", "plugin:tray|set_icon_as_template is not supported on this platform"]
    # The opener's interface forwards exactly: open_path is refused, open_url opens.
    assert app.execute_async_script(run % """
        return await window.__DREMIN__.opener.openPath("/tmp");
    """) == ["error", "Command plugin:opener|open_path not allowed by ACL"]
    assert app.execute_async_script(run % """
        return await window.__DREMIN__.opener.openUrl("https://example.com/global");
    """) == ["ok", None]
    assert app.recorder.wait_for(1) == ["https://example.com/global"]
    # Events: delivered to the page as data, and no longer after unlistening.
    assert app.execute_async_script(run % """
        const ev = window.__DREMIN__.event;
        const heard = [];
        let resolve;
        const arrived = new Promise((r) => { resolve = r; });
        const stop = await ev.listen("ravo:ping", (e) => { heard.push(e.payload); resolve(); });
        await ev.emit("ravo:ping", {text: "</script><b>\\u0000'\\""});
        await arrived;
        await stop();
        await ev.emitTo("main", "ravo:ping", 2);
        await ev.emit("ravo:ping", 3);
        return heard;
    """) == ["ok", [{"text": "</script><b>\u0000'\""}]]


def test_the_page_knows_its_window_and_calls_through_core_invoke(app):
    # The shell tells the page which window shows it; core.invoke is the bridge's own call.
    assert app.execute_script("""
        const d = window.__DREMIN__;
        return [d.window.getCurrentWindow().label, d.webview.getCurrentWebview().label,
                JSON.stringify(window.__DREMIN_INTERNALS__.labels),
                d.core.invoke === window.__DREMIN_INTERNALS__.invoke];
    """) == ["main", "main", '{"webview":"main","window":"main"}', True]
    # The label names the window that the calls without one reach.
    assert app.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const d = window.__DREMIN__;
        const current = d.window.getCurrentWindow();
        Promise.all([current.title(), d.core.invoke("plugin:window|title", {label: current.label}),
                     d.core.invoke("plugin:window|get_all_windows", {})]).then(
            (values) => done(["ok", values]), (error) => done(["error", String(error)]));
    """) == ["ok", ["Talvenor ravo", "Talvenor ravo", ["main"]]]


def test_unsupported_and_malformed_calls_answer_with_what_is_wrong(app):
    assert invoke(app, "plugin:menu|set_as_help_menu_for_nsapp", {"rid": 1}) == (
        "error", "plugin:menu|set_as_help_menu_for_nsapp is not supported on this platform")
    assert invoke(app, "plugin:menu|new", {}) == (
        "error", "invalid args `kind` for command `new`: command new missing required key kind")
    assert invoke(app, "plugin:window|activity_name") == (
        "error", "plugin:window|activity_name is not supported on this platform")
    assert invoke(app, "plugin:path|resolve_directory", {"directory": "appData", "path": "../x"}) == (
        "error", "invalid args `path` for command `resolve_directory`: "
                 "must be relative and stay inside the folder")
    assert invoke(app, "plugin:path|resolve_directory", {"directory": "nowhere"}) == (
        "error", "invalid args `directory` for command `resolve_directory`: unknown folder `nowhere`")
    assert invoke(app, "plugin:event|emit", {"event": "bad name!"}) == (
        "error", "invalid args `event` for command `emit`: event names may only hold letters, "
                 "digits, \"-\", \"/\", \":\" and \"_\"")
    assert invoke(app, "plugin:window|title", None, raw_args_js="new Uint8Array([1, 2])") == (
        "error", "invalid args `label` for command `title`: command title expected a value for "
                 "key label but the IPC call used a bytes payload")
    assert invoke(app, "plugin:image|size", {"rid": 999}) == ("error", "image resource 999 not found")
    assert window_title(app) == ("ok", "Talvenor ravo")


def tiny_png(width, height):
    """An RGBA PNG of the given size, every pixel (10, 20, 30, 255)."""
    import struct
    import zlib

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + bytes([10, 20, 30, 255]) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def test_images_are_made_read_and_closed_by_id(app, tmp_path):
    rid = invoke(app, "plugin:image|new", {"rgba": [1, 2, 3, 4, 5, 6, 7, 8], "width": 2, "height": 1})
    assert rid[0] == "ok"
    assert invoke(app, "plugin:image|size", {"rid": rid[1]}) == ("ok", {"width": 2, "height": 1})
    assert invoke(app, "plugin:image|rgba", {"rid": rid[1]}) == ("ok", {"ArrayBuffer": [1, 2, 3, 4, 5, 6, 7, 8]})
    assert invoke(app, "plugin:resources|close", {"rid": rid[1]}) == ("ok", None)
    assert invoke(app, "plugin:image|size", {"rid": rid[1]}) == (
        "error", f"image resource {rid[1]} not found")

    png = tmp_path / "dot.png"
    png.write_bytes(tiny_png(3, 2))
    from_path = invoke(app, "plugin:image|from_path", {"path": str(png)})
    assert invoke(app, "plugin:image|size", {"rid": from_path[1]}) == ("ok", {"width": 3, "height": 2})
    from_bytes = invoke(app, "plugin:image|from_bytes", {"bytes": list(tiny_png(1, 1))})
    assert invoke(app, "plugin:image|rgba", {"rid": from_bytes[1]}) == ("ok", {"ArrayBuffer": [10, 20, 30, 255]})

    bad = [
        ("new", {"rgba": [1, 2, 3], "width": 2, "height": 1},
         "invalid args `rgba` for command `new`: expected width * height * 4 bytes"),
        ("new", {"rgba": [256, 0, 0, 0], "width": 1, "height": 1},
         "invalid args `rgba` for command `new`: expected a sequence of bytes"),
        ("from_bytes", {"bytes": [1, 2, 3]}, None),
        ("from_bytes", {"bytes": list(tiny_png(20000, 1))}, None),
        # A file of some 64 KB describing pixels of just over 64 MiB: refused before decoding.
        ("from_bytes", {"bytes": list(tiny_png(4097, 4096))},
         "cannot decode the image: it is larger than 16384 by 16384 pixels or its pixels would "
         "take more than 64 MiB"),
        ("from_path", {"path": "dot.png"},
         "invalid args `path` for command `from_path`: expected an absolute path"),
    ]
    for command, args, message in bad:
        outcome = invoke(app, "plugin:image|" + command, args)
        assert outcome[0] == "error", (command, args)
        if message:
            assert outcome[1] == message
        else:
            assert outcome[1].startswith("cannot decode the image"), outcome
