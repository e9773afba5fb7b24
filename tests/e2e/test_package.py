"""The Linux packages that dremin_package makes from the build tree the tests run in (the
target ravo_installers): the .deb's name, dependencies and files, its metadata as the desktop's
validators read it and lintian's verdict; the .rpm's header, files and Requires; the runnable
file unpacking itself; and the program of the unpacked .deb and of the runnable file opening
its window."""
import gzip
import os
import pathlib
import re
import subprocess

import pytest

from conftest import DEADLINE, RAVO_VERSION, find_window, keep_log

APP_ID = "vn.kelvo.dremin.ravo"
BUILD_DEADLINE = 600  # the target strips the program and compresses it three times
# What every package puts below /usr, in the same places.
FILES = sorted([
    "usr/bin/ravo",
    f"usr/share/applications/{APP_ID}.desktop",
    f"usr/share/metainfo/{APP_ID}.metainfo.xml",
    "usr/share/doc/talvenor-ravo/changelog.gz",
    "usr/share/doc/talvenor-ravo/copyright",
    "usr/share/man/man1/ravo.1.gz",
    f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
    f"usr/share/icons/hicolor/128x128@2/apps/{APP_ID}.png",
] + [f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in (16, 24, 32, 48, 64, 128, 256)])


def files_below(root: pathlib.Path) -> list:
    return sorted(str(p.relative_to(root)) for p in root.rglob("*") if p.is_file())


def private_xdg(tmp_path: pathlib.Path) -> dict:
    env = dict(os.environ)
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        folder = tmp_path / name.lower()
        folder.mkdir(mode=0o700)
        env[name] = str(folder)
    return env


@pytest.fixture(scope="module")
def packages(tmp_path_factory):
    names = ("RAVO_BUILD_DIR", "RAVO_CMAKE", "RAVO_DEB", "RAVO_RUN_FILE")
    if not all(os.environ.get(name) for name in names):
        pytest.skip(f"{', '.join(names)} are not all set (run the suite through ctest)")
    built = subprocess.run([os.environ["RAVO_CMAKE"], "--build", os.environ["RAVO_BUILD_DIR"],
                            "--target", "ravo_installers"],
                           capture_output=True, text=True, timeout=BUILD_DEADLINE)
    assert built.returncode == 0, built.stdout + built.stderr
    deb = pathlib.Path(os.environ["RAVO_DEB"])
    root = tmp_path_factory.mktemp("root")
    subprocess.run(["dpkg", "-x", str(deb), str(root)], check=True)
    rpm = os.environ.get("RAVO_RPM")
    return {"deb": deb, "rpm": pathlib.Path(rpm) if rpm else None,
            "run": pathlib.Path(os.environ["RAVO_RUN_FILE"]), "root": root}


def test_the_deb_depends_on_the_libraries_its_binary_links(packages):
    deb, root = packages["deb"], packages["root"]
    assert deb.name == f"talvenor-ravo_{RAVO_VERSION}_amd64.deb"
    fields = subprocess.run(["dpkg-deb", "-f", str(deb), "Package", "Version", "Architecture",
                             "Depends"], capture_output=True, text=True, check=True).stdout
    assert f"Package: talvenor-ravo\nVersion: {RAVO_VERSION}\nArchitecture: amd64\n" in fields
    depends = re.search(r"^Depends: (.*)$", fields, re.M).group(1)
    for library in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libbrotli1"):
        assert re.search(rf"(^|, ){re.escape(library)} \(>= [^)]+\)", depends), depends
    assert files_below(root) == FILES


def test_the_desktop_entry_and_metadata_validate_and_lintian_finds_no_error(packages):
    deb, root = packages["deb"], packages["root"]
    desktop = root / f"usr/share/applications/{APP_ID}.desktop"
    checked = subprocess.run(["desktop-file-validate", str(desktop)], capture_output=True,
                             text=True)
    assert (checked.returncode, checked.stdout + checked.stderr) == (0, "")
    metainfo = root / f"usr/share/metainfo/{APP_ID}.metainfo.xml"
    checked = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic",
                              str(metainfo)], capture_output=True, text=True)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    assert f"<id>{APP_ID}</id>" in metainfo.read_text()
    linted = subprocess.run(["lintian", "--no-cfg", "--fail-on", "error", str(deb)],
                            capture_output=True, text=True, timeout=BUILD_DEADLINE)
    assert linted.returncode == 0, linted.stdout + linted.stderr
    assert not re.search(r"^E: ", linted.stdout, re.M), linted.stdout


def test_the_packaged_documents_name_the_projects_version(packages):
    """The manual page is made with the project's version; the newest entries of the release
    histories (the Debian changelog, the AppStream releases) are checked against it when the
    build is configured. The .deb carries all three as the project says them."""
    root = packages["root"]
    manual = gzip.decompress((root / "usr/share/man/man1/ravo.1.gz").read_bytes()).decode()
    assert manual.splitlines()[0].split('"')[1] == f"Talvenor Ravo {RAVO_VERSION}", manual[:200]
    changelog = gzip.decompress(
        (root / "usr/share/doc/talvenor-ravo/changelog.gz").read_bytes()).decode()
    assert changelog.startswith(f"talvenor-ravo ({RAVO_VERSION}) "), changelog[:200]
    metainfo = (root / f"usr/share/metainfo/{APP_ID}.metainfo.xml").read_text()
    assert re.search(r'<release version="([^"]*)"', metainfo).group(1) == RAVO_VERSION, metainfo


def rpm_query(rpm: pathlib.Path, *options) -> str:
    queried = subprocess.run(["rpm", "-qp", *options, str(rpm)], capture_output=True, text=True,
                             timeout=DEADLINE)
    assert queried.returncode == 0, queried.stderr
    return queried.stdout


def test_the_rpm_names_the_program_holds_its_files_and_requires_its_libraries(packages):
    rpm, root = packages["rpm"], packages["root"]
    if rpm is None:
        pytest.skip("rpmbuild (Debian's rpm) was not there when the build was configured")
    assert rpm.name == f"talvenor-ravo-{RAVO_VERSION}-1.x86_64.rpm"
    info = rpm_query(rpm, "-i")
    for field, value in (("Name", "talvenor-ravo"), ("Version", RAVO_VERSION), ("Release", "1"),
                         ("Architecture", "x86_64"), ("License", "LicenseRef-all-rights-reserved"),
                         ("Summary", "window that greets you by name")):
        assert re.search(rf"^{field} *: {re.escape(value)}$", info, re.M), info
    assert "Talvenor Ravo opens one small window" in info
    assert rpm_query(rpm, "-l").split() == ["/" + path for path in FILES]
    # Every library the program names, and nothing else, as a 64-bit soname dependency.
    headers = subprocess.run(["objdump", "-p", str(root / "usr/bin/ravo")], capture_output=True,
                             text=True, check=True).stdout
    needed = {f"{name}()(64bit)" for name in re.findall(r"^ *NEEDED +(\S+)$", headers, re.M)}
    assert {"libgtk-3.so.0()(64bit)", "libwebkit2gtk-4.1.so.0()(64bit)"} <= needed
    requires = {line.strip() for line in rpm_query(rpm, "-R").splitlines()
                if not line.startswith("rpmlib(")}
    assert requires == needed


def test_the_runnable_file_unpacks_once_and_runs_the_program(packages, tmp_path):
    run = packages["run"]
    assert run.name == f"talvenor-ravo-{RAVO_VERSION}-x86_64.run"
    assert os.access(run, os.X_OK)
    env = {k: v for k, v in private_xdg(tmp_path).items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    cache = pathlib.Path(env["XDG_CACHE_HOME"]) / APP_ID
    unpacked = set()
    for start in ("first", "second"):
        ran = subprocess.run([str(run), "--version"], env=env, capture_output=True, text=True,
                             timeout=DEADLINE)
        assert (ran.returncode, ran.stdout.strip()) == (0, f"Talvenor Ravo {RAVO_VERSION}"), \
            f"{start} start: {ran.stderr}"
        trees = sorted(cache.iterdir())
        assert [t.name.split("-")[0] for t in trees] == [RAVO_VERSION], trees
        assert files_below(trees[0]) == FILES
        unpacked.add((trees[0] / "usr/bin/ravo").stat().st_ino)
    assert len(unpacked) == 1, "the second start unpacked the files again"


@pytest.mark.parametrize("installed", ["deb", "run"])
def test_the_installed_program_opens_its_window(request, packages, tmp_path, installed):
    program = packages["root"] / "usr/bin/ravo" if installed == "deb" else packages["run"]
    env = private_xdg(tmp_path)
    # The installed icons are what the desktop looks up by the entry's Icon key.
    env["XDG_DATA_DIRS"] = f"{packages['root']}/usr/share:" + env.get("XDG_DATA_DIRS",
                                                                        "/usr/share")
    log = tmp_path / "stderr.log"
    keep_log(request.node, "the installed app's stderr", log)
    with open(log, "wb") as stderr:
        process = subprocess.Popen([str(program)], env=env, stderr=stderr)
    try:
        find_window(process.pid)
        assert process.poll() is None
    finally:
        process.terminate()
        process.wait(timeout=DEADLINE)
