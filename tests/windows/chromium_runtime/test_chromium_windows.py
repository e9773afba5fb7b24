"""Windows opened while the app runs, under Wine with the Chromium-backed WebView2 runtime:
the Linux backend tests' windows app, built for Windows (WINDOWS_HOST_EXE), whose pages and
native code open, use and close windows and print a verdict as the run ends. Each window's web
view is a page target of its own in the one browser."""
import os
import shutil
import subprocess
import tempfile

import pytest

from conftest import DEADLINE, App, chromium_binary, register_runtime, start_chromium, \
    unregister_runtime

RUNS = [
    # (the app's arguments, its exit status, the verdict it prints)
    pytest.param([], 0, "windows: all right; closed second native main; exit 0",
                 id="opened by a page and by native code, closed one by one"),
    pytest.param(["exit"], 7, "windows: exit 7 with main second open, none closed",
                 id="the app ends with two windows open"),
]


@pytest.mark.parametrize("arguments, status, verdict", RUNS)
def test_windows_open_and_close_while_the_app_runs(arguments, status, verdict):
    if chromium_binary() is None:
        pytest.skip("chromium is not installed (scripts/deps-windows.txt)")
    for name in ("WINDOWS_HOST_EXE", "CHROMIUM_RUNTIME_DLL", "WINEPREFIX"):
        if not os.environ.get(name):
            pytest.skip(f"{name} is not set (run through tests/windows/run.sh)")
    work = tempfile.mkdtemp(prefix="dremin-windows-")
    app = App(work)
    printed = os.path.join(work, "windows.stdout")
    try:
        _, browser = start_chromium(app)
        register_runtime(app)
        environment = dict(os.environ, DREMIN_CHROMIUM_DEVTOOLS=browser)
        with open(printed, "wb") as out, open(os.path.join(work, "ravo.stderr"), "wb") as err:
            app.ravo = subprocess.Popen(["wine", os.environ["WINDOWS_HOST_EXE"], *arguments],
                                        env=environment, stdout=out, stderr=err)
        try:
            ended = app.ravo.wait(timeout=4 * DEADLINE)
        except subprocess.TimeoutExpired:
            ended = None
            app.ravo.kill()
            app.ravo.wait()
        # Read only once the app has ended: nothing writes the files any more.
        with open(printed, encoding="utf-8", errors="replace") as lines:
            text = lines.read()
        assert (ended, verdict in text) == (status, True), \
            f"the app ended with {ended}, printing:\n{text}\n{app.stderr()}"
    finally:
        for process in (app.ravo, app.chromium):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
        unregister_runtime()
        shutil.rmtree(work, ignore_errors=True)
