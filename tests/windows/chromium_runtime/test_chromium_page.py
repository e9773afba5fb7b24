"""ravo.exe's page in a real Chromium (through the Chromium-backed WebView2 runtime), as only
DevTools shows it. What the page itself sees (the greeting, the calls and their answers, the
local origin's answers, events, where the top document may go) is checked on this build and on
the Linux build by the shared tables in tests/behaviour."""
from conftest import ORIGIN

GREETING_TAIL = "! Lời chào này do phần C++ viết."


def test_the_main_frame_stays_on_the_app_origin(app):
    # The shell cancels the page's own navigation to another origin as it starts: the document
    # request fails as aborted, before any network, and the page goes on.
    app.page.call("Network.enable")
    try:
        app.page.evaluate("location.href = 'https://elsewhere.invalid/page'; true")
        failed = app.page.wait_event(
            "Network.loadingFailed", lambda params: params.get("type") == "Document")
        assert failed["errorText"] == "net::ERR_ABORTED"
    finally:
        app.page.call("Network.disable")
    assert app.page.evaluate("location.href") == ORIGIN + "/index.html"
    assert app.page.invoke("greet", {"name": "Lan"}) == ("ok", "Chào Lan" + GREETING_TAIL)
