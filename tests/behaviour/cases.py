"""What the behaviour tables share: the row of a table, marked per platform, and the greeting
the app answers a name with."""
import os

import pytest

from drivers import platform

# The versions the app and the shell say: the projects' own, as CMake passes them (both builds).
RAVO_VERSION = os.environ.get("RAVO_VERSION")
DREMIN_VERSION = os.environ.get("DREMIN_VERSION")
GREETING_TAIL = "! Lời chào này do phần C++ viết."


def greeting(name):
    return "Chào " + name + GREETING_TAIL


def case(case_id, *values, fails_on=None, not_run_on=None):
    """One row of a table. `fails_on` maps a platform ("linux", "windows") to the reason the
    row cannot hold there: it runs there as a strict expected failure. `not_run_on` does the
    same for a row that cannot even be tried there without spoiling the module's app: it is
    reported as an expected failure with its reason, and not run."""
    here = platform()
    marks = []
    if here in (fails_on or {}):
        marks.append(pytest.mark.xfail(strict=True, reason=fails_on[here]))
    if here in (not_run_on or {}):
        marks.append(pytest.mark.xfail(run=False, reason=not_run_on[here]))
    return pytest.param(*values, id=case_id, marks=marks)
