"""What a page can make the app's window do: the main frame stays on the app's origin (a page's
own navigation to file: or data: and a dropped link go nowhere; a clicked link of another origin
goes to the default handler), and dragged files are told to the page. (Script dialogs, frames
and documents of another origin are in tests/behaviour, run on both builds.)"""
import contextlib
import os
import queue
import subprocess
import threading
import time

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from conftest import DEADLINE, find_window, invoke

def wait_for_log(app, text, count=1):
    """The complete lines of the app's stderr that contain `text`, once there are `count`."""
    deadline = time.monotonic() + DEADLINE
    while True:
        lines = [line for line in app.ravo.stderr().split("\n")[:-1] if text in line]
        if len(lines) >= count:
            return lines
        assert time.monotonic() < deadline, f"the app's stderr has no {text!r}"
        time.sleep(0.05)


# ---- main-frame navigation ----

# (A page's own navigation to a file: address is refused by the engine before it asks.)
AWAY = [
    ("html", "data:text/html,<title>data</title>"),
    ("text", "data:text/plain;base64,aGk="),
]


@pytest.mark.parametrize("address", [case[1] for case in AWAY], ids=[case[0] for case in AWAY])
def test_a_page_navigating_to_a_data_address_stays_put(app, address):
    start = app.current_url
    app.execute_script("window.stayed = true; location.href = arguments[0];", address)
    assert wait_for_log(app, "dremin: refused a navigation") == [
        f"dremin: refused a navigation of the window main to {address} "
        "(not the application's origin)"]
    assert app.execute_script("return window.stayed") is True
    assert app.current_url == start
    assert invoke(app, "plugin:app|version")[0] == "ok"


def test_a_clicked_link_of_another_origin_goes_to_the_default_handler(opener_app):
    app = opener_app
    app.execute_script("""
        const link = document.createElement("a");
        link.id = "away";
        link.href = "https://example.com/clicked";
        link.textContent = "away";
        document.body.appendChild(link);
        window.stayed = true;
    """)
    app.find_element(By.ID, "away").click()
    assert app.recorder.wait_for(1) == ["https://example.com/clicked"]
    assert app.execute_script("return window.stayed") is True


# ---- drops ----

# A window of its own that offers the addresses `argv[2:]` to drag, at x = `argv[1]`.
DRAG_SOURCE = """
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk, GLib
window = Gtk.Window(title="drag source")
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag me"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY | Gdk.DragAction.LINK)
box.drag_source_add_uri_targets()
box.connect("drag-data-get", lambda w, c, data, i, t: data.set_uris(sys.argv[2:]))
# Says "begun" once the drag holds the pointer, and "accepted" once a window under the pointer
# has answered that it takes the drag.
def begun(widget, context):
    print("begun", flush=True)
    def accepted():
        if context.get_selected_action() == 0:
            return True
        print("accepted", flush=True)
        return False
    GLib.timeout_add(10, accepted)
box.connect("drag-begin", begun)
window.set_default_size(120, 120)
window.move(int(sys.argv[1]), 0)
window.show_all()
Gtk.main()
"""

# Where the drag goes in the app's window, across it.
DRAG_PATH = [(70, 70), (90, 90), (200, 200), (300, 300), (400, 300), (410, 300)]


@contextlib.contextmanager
def drag_onto_window(app, app_env, uris, drop=True, seen_where_let_go=None):
    """Drags `uris` from a window of another program over the app's window, as a user does
    with the mouse, and drops them there (or, with drop=False, takes them back to the source
    window and lets go there). `seen_where_let_go()` says whether the app has seen the drag
    where it is let go; it is let go only then."""
    window = find_window(app.ravo.pid())
    env = dict(os.environ, **app_env)
    source = subprocess.Popen(["/usr/bin/python3", "-c", DRAG_SOURCE, "900", *uris],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    said = queue.Queue()
    threading.Thread(target=lambda: [said.put(line.strip()) for line in source.stdout],
                     daemon=True).start()

    def source_says(what):
        try:
            while said.get(timeout=DEADLINE) != what:
                pass
        except queue.Empty:
            raise AssertionError(f"the drag source never said {what!r}") from None

    def move_to(target, x, y):
        subprocess.run(["xdotool", "mousemove", "--sync", "--window", target, str(x), str(y)],
                       check=True)

    held = False
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                                "^drag source$"], capture_output=True, text=True, timeout=DEADLINE)
        dragged = found.stdout.split()[0]
        move_to(dragged, 60, 60)
        subprocess.run(["xdotool", "mousedown", "1"], check=True)
        held = True
        # Past the drag threshold inside the source, and on only once the drag has begun: a
        # source slow to see the motion would otherwise see the button go up first.
        move_to(dragged, 90, 90)
        source_says("begun")
        for x, y in DRAG_PATH:
            move_to(window, x, y)
        # The app has answered the drag's motion: let go before that and the drag is cancelled.
        source_says("accepted")
        end = (window, *DRAG_PATH[-1])
        if not drop:
            move_to(dragged, 50, 50)
            end = (dragged, 60, 60)
            move_to(*end)
        if seen_where_let_go is not None:
            # The source tells the app a new position only once the app has answered the last
            # one, so the pointer's last move may go untold: it is nudged by a pixel and back
            # until the app has seen the drag where it stops.
            deadline = time.monotonic() + DEADLINE
            while not seen_where_let_go():
                assert time.monotonic() < deadline, "the app never saw the drag where it stops"
                move_to(end[0], end[1] - 1, end[2])
                move_to(*end)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)
        held = False
        yield
    finally:
        if held:
            # The button must not stay down for what comes next on this display.
            subprocess.run(["xdotool", "mouseup", "1"], check=False)
        source.kill()
        errors = source.stderr.read()
        source.wait()
        print("the drag source's stderr:", errors)


def test_a_dropped_link_does_not_navigate(app, loopback_server, app_env):
    base, www = loopback_server
    (www / "page.html").write_text("<!doctype html><title>elsewhere</title>")
    start = app.current_url
    app.execute_script("window.stayed = true;")
    with drag_onto_window(app, app_env, [base + "/page.html"]):
        assert wait_for_log(app, "dremin: refused a drop") == [
            "dremin: refused a drop of a link or text on the window main "
            "(a window never navigates to what is dropped on it)"]
    assert app.execute_script("return window.stayed") is True
    assert app.current_url == start


DRAG_EVENTS = ["dremin://drag-enter", "dremin://drag-over", "dremin://drag-drop",
               "dremin://drag-leave"]
LISTEN_TO_DRAGS = """
    const done = arguments[arguments.length - 1];
    window.heard = [];
    Promise.all(arguments[0].map((name) => window.__DREMIN__.event.listen(
        name, (e) => window.heard.push([e.event, e.payload]))))
        .then(() => done("listening"), (e) => done(String(e)));
"""


def has_heard(app, heard):
    """Whether one of the drag events the page heard satisfies `heard(name, payload)`."""
    return any(heard(name, payload) for name, payload in app.execute_script("return window.heard"))


def heard_until(app, heard):
    """The drag events the page heard, once one of them satisfies `heard(name, payload)`."""
    WebDriverWait(app, DEADLINE).until(lambda d: has_heard(d, heard))
    return app.execute_script("return window.heard")


# (what, whether the files are dropped, the event that ends the drag)
FILE_DRAGS = [("dropped", True, "dremin://drag-drop"),
              ("taken away", False, "dremin://drag-leave")]


@pytest.mark.parametrize("drop, last_event", [case[1:] for case in FILE_DRAGS],
                         ids=[case[0] for case in FILE_DRAGS])
def test_dragged_files_are_told_to_the_page_with_their_paths_only_on_a_drop(
        app, app_env, tmp_path, drop, last_event):
    files = [tmp_path / "notes.txt", tmp_path / "ghi chú #1.txt"]
    for file in files:
        file.write_text("the user's own file")
    paths = [str(file) for file in files]
    start = app.current_url
    app.execute_script("window.stayed = true;")
    assert app.execute_async_script(LISTEN_TO_DRAGS, DRAG_EVENTS) == "listening"
    # Let go only once the page was told where the drag is: the drop is then at that place.
    release_x, release_y = DRAG_PATH[-1]
    seen_at_the_end = (lambda name, payload: name == "dremin://drag-leave") if not drop else (
        lambda name, payload: (payload or {}).get("position") == {"x": release_x, "y": release_y})
    with drag_onto_window(app, app_env, [file.as_uri() for file in files], drop,
                          lambda: has_heard(app, seen_at_the_end)):
        heard = heard_until(app, lambda name, payload: name == last_event)
    names = [name for name, _ in heard]
    assert names[0] == "dremin://drag-enter" and names[-1] == last_event
    assert set(names[1:-1]) <= {"dremin://drag-over"}, names
    # Until the drop the page hears where the drag is, never which files it carries.
    assert all(payload == {"position": payload["position"]} for _, payload in heard[:-1])
    if drop:
        # Dropped where the drag was let go, in the window, which the web view fills.
        assert heard[-1][1] == {"paths": paths, "position": {"x": release_x, "y": release_y}}
    else:
        assert heard[-1][1] is None
    assert "refused" not in app.ravo.stderr()
    assert app.execute_script("return window.stayed") is True
    assert app.current_url == start
