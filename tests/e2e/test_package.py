"""The Debian package, built with CPack from the build tree the tests run in: its name and
dependencies, its metadata as the desktop's validators read it, lintian's verdict, and the
installed binary, unpacked into a scratch root, opening its window."""
import os
import pathlib
import re
import subprocess

import pytest

from conftest import DEADLINE, find_window, keep_log

APP_ID = "vn.kelvo.dremin.ravo"
PACKAGE = "talvenor-ravo_0.1.0_amd64.deb"
BUILD_DEADLINE = 600  # cpack installs and strips the build; lintian reads the whole package


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    build_dir = os.environ.get("RAVO_BUILD_DIR")
    cpack = os.environ.get("RAVO_CPACK")
    if not build_dir or not cpack:
        pytest.skip("RAVO_BUILD_DIR or RAVO_CPACK is not set (run the suite through ctest)")
    out = tmp_path_factory.mktemp("package")
    built = subprocess.run([cpack, "-G", "DEB", "-B", str(out), "--config",
                            str(pathlib.Path(build_dir) / "CPackConfig.cmake")],
                           capture_output=True, text=True, timeout=BUILD_DEADLINE)
    assert built.returncode == 0, built.stdout + built.stderr
    debs = sorted(p.name for p in out.glob("*.deb"))
    assert debs == [PACKAGE], built.stdout
    root = tmp_path_factory.mktemp("root")
    subprocess.run(["dpkg", "-x", str(out / PACKAGE), str(root)], check=True)
    return out / PACKAGE, root


def test_the_package_depends_on_the_libraries_its_binary_links(package):
    deb, root = package
    fields = subprocess.run(["dpkg-deb", "-f", str(deb), "Package", "Version", "Architecture",
                             "Depends"], capture_output=True, text=True, check=True).stdout
    assert "Package: talvenor-ravo\nVersion: 0.1.0\nArchitecture: amd64\n" in fields
    depends = re.search(r"^Depends: (.*)$", fields, re.M).group(1)
    for library in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libbrotli1"):
        assert re.search(rf"(^|, ){re.escape(library)} \(>= [^)]+\)", depends), depends
    files = sorted(str(p.relative_to(root)) for p in root.rglob("*") if p.is_file())
    assert files == sorted([
        "usr/bin/ravo",
        f"usr/share/applications/{APP_ID}.desktop",
        f"usr/share/metainfo/{APP_ID}.metainfo.xml",
        "usr/share/doc/talvenor-ravo/changelog.gz",
        "usr/share/doc/talvenor-ravo/copyright",
        "usr/share/man/man1/ravo.1.gz",
        f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
        f"usr/share/icons/hicolor/128x128@2/apps/{APP_ID}.png",
    ] + [f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png"
         for n in (16, 24, 32, 48, 64, 128, 256)])


def test_the_desktop_entry_and_metadata_validate_and_lintian_finds_no_error(package):
    deb, root = package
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


def test_the_installed_binary_opens_its_window(request, package, tmp_path):
    _, root = package
    env = dict(os.environ)
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        folder = tmp_path / name.lower()
        folder.mkdir(mode=0o700)
        env[name] = str(folder)
    # The installed icons are what the desktop looks up by the entry's Icon key.
    env["XDG_DATA_DIRS"] = f"{root}/usr/share:" + env.get("XDG_DATA_DIRS", "/usr/share")
    log = tmp_path / "stderr.log"
    keep_log(request.node, "the installed app's stderr", log)
    with open(log, "wb") as stderr:
        process = subprocess.Popen([str(root / "usr/bin/ravo")], env=env, stderr=stderr)
    try:
        find_window(process.pid)
        assert process.poll() is None
    finally:
        process.terminate()
        process.wait(timeout=DEADLINE)
