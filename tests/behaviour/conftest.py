"""The behaviour suite's fixtures: one app process per test module, driven by the driver that
fits the build under test (drivers.py), and its standard error on every failure."""
import sys

import pytest

sys.path.insert(0, __import__("os").path.dirname(__file__))
from drivers import page_for_platform  # noqa: E402


@pytest.fixture(scope="module")
def page(tmp_path_factory):
    with page_for_platform(tmp_path_factory) as driver:
        yield driver


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A failed test (or a failed start or end of the app) prints the app's stderr."""
    outcome = yield
    report = outcome.get_result()
    running = getattr(item, "funcargs", {}).get("page")
    if report.failed and running is not None:
        report.sections.append(("the app's stderr", running.stderr() or "(nothing written)\n"))
