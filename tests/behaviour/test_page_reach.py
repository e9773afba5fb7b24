"""What the app's page can reach beyond its own document, on both builds: a frame of the local
origin has a bridge of its own; a document of another origin has none, its calls are dropped
and its dialogs refused; the app's own dialogs are the shell's, answered as the user answers
them, and a page raising them in a loop can be stopped; new windows are not opened and
downloads not made. One app serves the module: a case that changes the page's state (its
dialogs stopped) loads the page again before it ends."""
import pytest

from cases import RAVO_VERSION, case, greeting
from drivers import RELOADED

# ---- a frame of the local origin ----

ADD_FRAME = """new Promise((loaded) => {
    const frame = document.createElement("iframe");
    frame.id = arg.id;
    frame.src = arg.src;
    frame.addEventListener("load", () => loaded(true), {once: true});
    document.body.appendChild(frame);
})"""
PUT_FRAME = """(() => {
    const frame = document.createElement("iframe");
    frame.id = arg.id;
    frame.src = arg.src;
    document.body.appendChild(frame);
    return true;
})()"""
REMOVE_FRAME = "(document.getElementById(arg).remove(), true)"
FRAME_INVOKE = """document.getElementById("own").contentWindow.__DREMIN_INTERNALS__.invoke(
    arg.command, arg.args).then((value) => ["ok", value],
    (error) => ["error", error instanceof Error ? "Error: " + error.message : error])"""

FRAME_CALLS = [
    case("greet", "greet", {"name": "khung"}, ("ok", greeting("khung"))),
    case("version", "plugin:app|version", {}, ("ok", RAVO_VERSION)),
    case("refused", "plugin:window|close", {},
         ("error", "Command plugin:window|close not allowed by ACL")),
    case("unknown", "Greet", {"name": "x"}, ("error", "Command Greet not found")),
]


@pytest.fixture
def own_frame(page):
    assert page.evaluate(ADD_FRAME, {"id": "own", "src": "/index.html"})
    page.wait_for("the frame's bridge", "typeof document.getElementById('own').contentWindow"
                  ".__DREMIN_INTERNALS__ === 'object'")
    yield "own"
    page.evaluate(REMOVE_FRAME, "own")
    assert page.invoke("greet", {"name": "Lan"}) == ("ok", greeting("Lan"))


@pytest.mark.parametrize("command, args, answer", FRAME_CALLS)
def test_a_frame_of_the_local_origin_gets_its_own_answers(page, own_frame, command, args, answer):
    assert tuple(page.evaluate(FRAME_INVOKE, {"command": command, "args": args})) == answer


def test_a_frame_of_the_local_origin_hears_its_own_events(page, own_frame):
    assert page.evaluate("""(async () => {
        const inner = document.getElementById("own").contentWindow;
        let arrived;
        const heard = new Promise((resolve) => { arrived = resolve; });
        await inner.__DREMIN__.event.listen("ravo:frame", (event) => arrived(event.payload));
        await inner.__DREMIN__.event.emit("ravo:frame", {to: "the frame"});
        return await heard;
    })()""") == {"to": "the frame"}


# ---- documents of another origin ----

# Tells what the document can reach of the shell (`%s` is the driver's forged call) to its
# parent, or keeps it in window.report when it is the top document.
REACH_PAGE = """<!doctype html><title>elsewhere</title><script>
  (async () => {
    const report = {reach: [typeof window.__DREMIN_INTERNALS__, typeof window.__DREMIN__,
                            typeof window.__DREMIN_CALLBACKS__]};
    try {
      report.forged = await (%s);
    } catch (error) {
      report.forged = String(error);
    }
    window.report = report;
    if (parent !== window) parent.postMessage(JSON.stringify(report), "*");
  })();
</script>"""
# Raises the three dialogs one after the other and tells its parent what they returned.
DIALOGS_PAGE = """<!doctype html><title>asker</title><script>
  const answers = [String(alert("Notice")), String(confirm("Continue?")),
                   String(prompt("Your password?", "secret"))];
  parent.postMessage(JSON.stringify(answers), "*");
</script>"""
HEAR_FRAME = """(window.heardFromFrame = null, window.addEventListener("message",
    (event) => { window.heardFromFrame = JSON.parse(event.data); }), true)"""

# A page of another origin becomes the top document only when the driver loads it itself.
NEVER_TOP = {"windows": "the shell refuses a top-level navigation away from the app's origin "
                        "(the navigation table), so no page of another origin is the top document"}
WHERE = [
    case("in a frame", "frame"),
    case("as the top document", "top", not_run_on=NEVER_TOP),
]


def log_count(page, line):
    return sum(line == logged for logged in page.stderr_lines())


def wait_for_new_line(page, line, earlier):
    """Waits for the exact `line` to be written once more than `earlier` times; no more."""
    lines = [logged for logged in page.wait_for_log(line, count=earlier + 1) if logged == line]
    assert len(lines) == earlier + 1, lines


@pytest.mark.parametrize("where", WHERE)
def test_a_document_of_another_origin_has_no_bridge_and_its_calls_are_dropped(
        page, foreign_server, where):
    foreign_server.pages["/reach.html"] = REACH_PAGE % page.FORGED_CALL
    logged = {line: log_count(page, line) for line in page.forged_call_log(foreign_server.origin)}
    expected = {"reach": ["undefined"] * 3, "forged": page.FORGED_OUTCOME}
    if where == "frame":
        page.evaluate(HEAR_FRAME)
        assert page.evaluate(ADD_FRAME, {"id": "other", "src": foreign_server.origin
                                         + "/reach.html"})
        assert page.wait_for("the frame's report", "window.heardFromFrame") == expected
        page.evaluate(REMOVE_FRAME, "other")
    else:
        page.load_top(foreign_server.origin + "/reach.html")
        try:
            assert page.wait_for("the page's report", "window.report") == expected
        finally:
            page.load_top(page.origin + "/index.html")
            page.wait_for("the app's page", RELOADED)
    for line, earlier in logged.items():
        wait_for_new_line(page, line, earlier)
    assert page.invoke("plugin:app|version") == ("ok", RAVO_VERSION)


@pytest.mark.parametrize("where", [case("in a frame", "frame")])
def test_a_foreign_frames_dialogs_show_nothing_and_answer_as_cancelled(page, foreign_server,
                                                                      where):
    foreign_server.pages["/asker.html"] = DIALOGS_PAGE
    kinds = ("an alert", "a confirm", "a prompt")
    lines = [f"dremin: refused {kind} dialog of a frame that is not the application's"
             for kind in kinds]
    earlier = {line: log_count(page, line) for line in lines}
    page.evaluate(HEAR_FRAME)
    page.evaluate(ADD_FRAME, {"id": "asker", "src": foreign_server.origin + "/asker.html"})
    # A dialog shown would hold the frame's script until someone answered it.
    assert page.wait_for("the frame's answers", "window.heardFromFrame") == [
        "undefined", "false", "null"]
    for line in lines:
        wait_for_new_line(page, line, earlier[line])
    assert page.dialogs_shown() == 0
    page.evaluate(REMOVE_FRAME, "asker")


# ---- the app's own dialogs ----

# (what the page raises, what the dialog shows, the button the user presses, what they type,
# what the page's call returns)
DIALOGS = [
    case("alert", 'alert("Notice")', "Notice", "OK", None, None),
    case("confirm accepted", 'confirm("Continue?")', "Continue?", "OK", None, True),
    case("confirm cancelled", 'confirm("Continue?")', "Continue?", "Cancel", None, False),
    case("prompt typed", 'prompt("Your name?", "khach")', "Your name?", "OK", "khung", "khung"),
    case("prompt cancelled", 'prompt("Your name?", "khach")', "Your name?", "Cancel", None, None),
]


def refusals(page):
    return [line for line in page.stderr_lines() if "refused" in line]


@pytest.mark.parametrize("raised, message, button, text, answer", DIALOGS)
def test_the_apps_dialog_is_the_shells_and_answers_as_the_user_does(page, raised, message,
                                                                   button, text, answer):
    # A new document, whose first dialog does not offer to stop its dialogs.
    page.reload()
    refused_before = refusals(page)
    page.evaluate("(window.answer = undefined, true)")
    page.start(f"window.answer = [{raised}];")
    # Nothing is asked of the page while the dialog is open: its script waits for the answer.
    shown = page.answer_dialog(button, text)
    assert shown is None or message in shown, shown
    assert page.wait_for("the page's answer", "window.answer") == [answer]
    assert refusals(page) == refused_before


STOPPED = "dremin: refused an alert dialog of a page whose dialogs the user stopped"
PREVENT = "Prevent this page from creating more dialogs"


def test_a_page_raising_alerts_in_a_loop_can_be_stopped(page):
    refused_before = refusals(page)
    page.evaluate("(window.raised = null, true)")
    page.start('for (let i = 0; i < 10; i++) alert("Again " + i); window.raised = "all";')
    try:
        page.answer_dialog("OK")
        # The next alert comes at once, so it offers to stop the page's dialogs.
        shown = page.answer_dialog("OK", tick=PREVENT)
        assert shown is None or PREVENT in shown, shown
        assert len(page.wait_for_log(STOPPED, count=8)) == 8
        assert page.wait_for("the loop's end", "window.raised") == "all"
        assert page.dialogs_shown() == 0
        assert refusals(page)[len(refused_before):] == [STOPPED] * 8
        assert page.invoke("plugin:app|version") == ("ok", RAVO_VERSION)
    finally:
        # A new document raises dialogs again.
        page.reload()
    page.evaluate("(window.answer = undefined, true)")
    page.start("window.answer = [alert('Again')];")
    page.answer_dialog("OK")
    assert page.wait_for("the page's answer", "window.answer") == [None]


# ---- new windows and downloads ----

OPEN_BUTTON = """(() => {
    const button = document.createElement("button");
    button.id = "opener";
    button.textContent = "open";
    button.addEventListener("click", () => { window.opened = [window.open("/index.html")]; });
    document.body.appendChild(button);
    window.opened = null;
    return true;
})()"""


def test_a_window_the_page_opens_is_not_kept(page):
    page.evaluate(OPEN_BUTTON)
    page.click("#opener")
    assert page.wait_for("the click", "window.opened !== null")
    page.wait_for("no window left open", "window.opened[0] === null || window.opened[0].closed")
    page.evaluate("(document.getElementById('opener').remove(), true)")
    assert page.evaluate("location.href") == page.origin + "/index.html"
    assert page.invoke("greet", {"name": "Minh"}) == ("ok", greeting("Minh"))


CLICK_DOWNLOAD_LINK = """(() => {
    const link = document.createElement("a");
    link.href = arg;
    link.download = "victim.txt";
    document.body.appendChild(link);
    link.click();
    link.remove();
    return true;
})()"""
LINK_PAGE = """<!doctype html><a id="get" href="/payload.txt" download="victim.txt">get</a>
<script>document.getElementById("get").click();</script>"""

# (what asks for the download, the address the page or frame shows, the address downloaded;
# a relative address is the other origin's)
DOWNLOADS = [
    case("a link of the app's page", None, "data:text/plain,hello"),
    case("an attachment in a frame of another origin", "/attach/victim.txt",
         "/attach/victim.txt"),
    case("a link in a frame of another origin", "/link.html", "/payload.txt"),
]


def files_under(folder):
    return {str(path.relative_to(folder)): path.read_bytes()
            for path in folder.rglob("*") if path.is_file()}


@pytest.mark.parametrize("shown, downloaded", DOWNLOADS)
def test_a_download_is_refused(page, foreign_server, shown, downloaded):
    foreign_server.pages["/link.html"] = LINK_PAGE
    foreign_server.pages["/payload.txt"] = "the attacker's content"
    address = downloaded if downloaded.startswith("data:") else foreign_server.origin + downloaded
    line = (f"dremin: refused a download of {address}"
            " (the application does not allow downloads)")
    earlier = log_count(page, line)
    folder = page.downloads_folder()
    before = files_under(folder) if folder is not None else None
    if shown is None:
        page.evaluate(CLICK_DOWNLOAD_LINK, address)
    else:
        # An attachment's frame never loads: it is not waited for.
        page.evaluate(PUT_FRAME, {"id": "other", "src": foreign_server.origin + shown})
    wait_for_new_line(page, line, earlier)
    if folder is not None:
        assert files_under(folder) == before
    if shown is not None:
        page.evaluate(REMOVE_FRAME, "other")
    assert page.invoke("plugin:app|version") == ("ok", RAVO_VERSION)
