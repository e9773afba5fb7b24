#!/usr/bin/env python3
"""Tests of the installers that dremin_package makes, under Wine, in the prefix in $WINEPREFIX
on the display in $DISPLAY (both prepared by run.sh).

  installers_test.py <scenario> <setup.exe> <package.msi> <ravo.exe> <dialog_probe.exe>
                     <stand-in runtime DLL> <older setup.exe> <older package.msi>

Scenarios:
  setup_program    setup.exe /S with a runtime registered (the stand-in of webview2_host): the
                   program, shortcut and uninstall entry are in place, the installed program opens
                   its window, and the registered quiet uninstall removes all but the user's data.
  msi_package      the same with msiexec /i ... /qn (without starting the program).
  missing_runtime  no runtime registered: both installers refuse silently with their exit codes
                   and install nothing.
  upgrades         each installer over its older version (0.0.1): one entry, of the new version;
                   the older MSI product is gone, and removing the new one leaves nothing behind.
"""
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import time

PRODUCT = "Talvenor Ravo"
IDENTIFIER = "vn.kelvo.dremin.ravo"
UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + IDENTIFIER
RUNTIME = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_KEY = "HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\" + RUNTIME
STATE_KEY = "HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\" + RUNTIME
RUNTIME_VERSION = "120.0.2210.91"
EXIT_SETUP_WEBVIEW2_MISSING = 3
# msiexec's "fatal error during installation", as Wine passes it on: a Unix exit status, 8 bits.
EXIT_MSI_FATAL = 1603 & 0xFF
EXIT_MSI_UNKNOWN_PRODUCT = 1605 & 0xFF
DOWNLOAD_PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
DEADLINE = 60.0


class Failure(Exception):
    pass


def wine(*args, timeout=DEADLINE, check=False):
    result = subprocess.run(["wine", *args], capture_output=True, text=True, errors="replace",
                            timeout=timeout)
    if check and result.returncode != 0:
        raise Failure(f"wine {' '.join(args)} ended with {result.returncode}:\n{result.stderr}")
    return result


def windows_folder(variable):
    out = wine("cmd", "/c", "echo", f"%{variable}%", check=True).stdout.strip()
    return out, windows_path(out)


def command_words(command):
    """A registered command line as words: a quoted program, then its blank-separated arguments."""
    if command.startswith('"'):
        end = command.index('"', 1)
        return [command[1:end], *command[end + 1:].split()]
    return command.split()


def wine_path(path):
    return subprocess.run(["winepath", "-w", path], capture_output=True, text=True,
                          check=True).stdout.strip()


def windows_path(path):
    return pathlib.Path(subprocess.run(["winepath", "-u", path], capture_output=True, text=True,
                                       check=True).stdout.strip())


def registry_values(key):
    """The values of a key as {name: data}, or None when the key does not exist."""
    result = wine("reg", "query", key)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) == 3 else ""
    return values


def shortcut_target_and_icon(path):
    """The target path and icon location of a shell link (.lnk) file."""
    data = path.read_bytes()
    flags = struct.unpack_from("<I", data, 20)[0]
    offset = 76
    target = None
    if flags & 0x1:  # a target ID list
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if flags & 0x2:  # link info, with the local base path
        size = struct.unpack_from("<I", data, offset)[0]
        base = struct.unpack_from("<I", data, offset + 16)[0]
        target = data[offset + base:data.index(b"\0", offset + base)].decode("latin-1")
        offset += size
    icon = None
    unicode = flags & 0x80
    for bit in (0x4, 0x8, 0x10, 0x20, 0x40):
        if flags & bit:
            count = struct.unpack_from("<H", data, offset)[0]
            width = 2 if unicode else 1
            raw = data[offset + 2:offset + 2 + count * width]
            text = raw.decode("utf-16-le" if unicode else "latin-1")
            offset += 2 + count * width
            if bit == 0x40:
                icon = text.rstrip("\0")
    return target, icon


def wait_until(condition, what):
    deadline = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting until {what}")
        time.sleep(0.2)


class Prefix:
    """The prefix's folders and the runtime registration, undone at the end."""

    def __init__(self):
        self.local_win, self.local = windows_folder("LOCALAPPDATA")
        _, appdata = windows_folder("APPDATA")
        self.install_dir = self.local / "Programs" / PRODUCT
        self.shortcut = appdata / "Microsoft/Windows/Start Menu/Programs" / f"{PRODUCT}.lnk"
        self.data_dir = self.local / IDENTIFIER
        self.runtime_dir = pathlib.Path(tempfile.mkdtemp())

    def register_runtime(self, standin):
        wine("reg", "add", RUNTIME_KEY, "/v", "pv", "/d", RUNTIME_VERSION, "/f", check=True)
        dll_dir = self.runtime_dir / RUNTIME_VERSION / "EBWebView/x64"
        dll_dir.mkdir(parents=True)
        (dll_dir / pathlib.Path(standin).name).write_bytes(pathlib.Path(standin).read_bytes())
        folder = wine_path(str(self.runtime_dir / RUNTIME_VERSION))
        wine("reg", "add", STATE_KEY, "/v", "EBWebView", "/d", folder, "/f", "/reg:32", check=True)

    def clean(self):
        entry = registry_values(UNINSTALL_KEY)
        if entry and "QuietUninstallString" in entry:
            wine(*command_words(entry["QuietUninstallString"]))
        wine("reg", "delete", UNINSTALL_KEY, "/f")
        wine("reg", "delete", RUNTIME_KEY, "/f")
        wine("reg", "delete", STATE_KEY, "/f", "/reg:32")
        for path in (self.install_dir, self.data_dir, self.runtime_dir):
            subprocess.run(["rm", "-rf", str(path)], check=False)
        self.shortcut.unlink(missing_ok=True)


def expect(condition, message):
    if not condition:
        raise Failure(message)


def check_installed(prefix, ravo, uninstall_prefix, version="0.1.0"):
    exe = prefix.install_dir / "ravo.exe"
    expect(exe.is_file(), f"{exe} is missing")
    expect(exe.read_bytes() == pathlib.Path(ravo).read_bytes(), "the installed ravo.exe differs")
    expect((prefix.install_dir / "LICENSE.txt").is_file(), "LICENSE.txt is missing")
    expect(prefix.shortcut.is_file(), f"{prefix.shortcut} is missing")
    target, icon = shortcut_target_and_icon(prefix.shortcut)
    exe_win = f"{prefix.local_win}\\Programs\\{PRODUCT}\\ravo.exe"
    expect(target is not None and target.lower() == exe_win.lower(),
           f"the shortcut points to {target}, not {exe_win}")
    expect(icon and windows_path(icon).is_file(), f"the shortcut's icon {icon} is missing")
    entry = registry_values(UNINSTALL_KEY)
    expect(entry is not None, f"{UNINSTALL_KEY} is missing")
    print("uninstall entry:", entry)
    expected = {"DisplayName": PRODUCT, "DisplayVersion": version, "Publisher": "kelvo"}
    for name, data in expected.items():
        expect(entry.get(name) == data, f"{name} is {entry.get(name)!r}, not {data!r}")
    expect(entry.get("DisplayIcon", "").lower() == (exe_win + ",0").lower(),
           f"DisplayIcon is {entry.get('DisplayIcon')!r}")
    size_kib = int(entry.get("EstimatedSize", "0"), 0)
    expect(size_kib >= os.path.getsize(ravo) // 1024, f"EstimatedSize is {size_kib} KiB")
    expect(entry.get("UninstallString", "").startswith(uninstall_prefix),
           f"UninstallString is {entry.get('UninstallString')!r}")
    return entry


def uninstall_and_check(prefix, entry):
    prefix.data_dir.mkdir(parents=True, exist_ok=True)
    (prefix.data_dir / "kept.txt").write_text("the user's data")
    wine(*command_words(entry["QuietUninstallString"]), check=True)
    # The setup program's uninstaller works from a copy of itself that outlives the first process.
    wait_until(lambda: registry_values(UNINSTALL_KEY) is None, "the uninstall entry is gone")
    wait_until(lambda: not prefix.install_dir.exists(), f"{prefix.install_dir} is gone")
    expect(not prefix.shortcut.exists(), f"{prefix.shortcut} is still there")
    expect((prefix.data_dir / "kept.txt").is_file(), "the user's data folder was removed")


def start_installed_program(prefix, probe):
    stderr = tempfile.TemporaryFile()
    program = subprocess.Popen(["wine", str(prefix.install_dir / "ravo.exe")], stderr=stderr)
    try:
        found = subprocess.run(["timeout", "30", "xdotool", "search", "--sync", "--onlyvisible",
                                "--name", "^Talvenor ravo$"], capture_output=True)
        expect(found.returncode == 0, "the installed program opened no window titled Talvenor ravo")
        wine(probe, "close", "Talvenor ravo", check=True)
        status = program.wait(timeout=DEADLINE)
        expect(status == 0, f"the installed program ended with {status}")
    except Exception:
        program.kill()
        stderr.seek(0)
        print("--- stderr of the installed ravo.exe:\n" + stderr.read().decode(errors="replace"))
        raise


def main():
    scenario, setup, msi, ravo, probe, standin, older_setup, older_msi = sys.argv[1:9]
    prefix = Prefix()
    prefix.clean()
    try:
        if scenario == "setup_program":
            prefix.register_runtime(standin)
            wine(setup, "/S", check=True)
            entry = check_installed(prefix, ravo, f'"{prefix.local_win}\\Programs\\{PRODUCT}')
            start_installed_program(prefix, probe)
            uninstall_and_check(prefix, entry)
        elif scenario == "msi_package":
            prefix.register_runtime(standin)
            wine("msiexec", "/i", wine_path(msi), "/qn", check=True)
            entry = check_installed(prefix, ravo, "MsiExec.exe /X{")
            uninstall_and_check(prefix, entry)
        elif scenario == "missing_runtime":
            result = wine(setup, "/S")
            expect(result.returncode == EXIT_SETUP_WEBVIEW2_MISSING,
                   f"setup.exe /S ended with {result.returncode}")
            expect(DOWNLOAD_PAGE in result.stderr,
                   f"setup.exe's standard error lacks the download address:\n{result.stderr}")
            result = wine("msiexec", "/i", wine_path(msi), "/qn")
            expect(result.returncode == EXIT_MSI_FATAL, f"msiexec ended with {result.returncode}")
            expect(not prefix.install_dir.exists(), f"{prefix.install_dir} was made")
            expect(registry_values(UNINSTALL_KEY) is None, "an uninstall entry was made")
        elif scenario == "upgrades":
            prefix.register_runtime(standin)
            wine(older_setup, "/S", check=True)
            setup_uninstall = f'"{prefix.local_win}\\Programs\\{PRODUCT}'
            check_installed(prefix, ravo, setup_uninstall, version="0.0.1")
            wine(setup, "/S", check=True)
            uninstall_and_check(prefix, check_installed(prefix, ravo, setup_uninstall))

            wine("msiexec", "/i", wine_path(older_msi), "/qn", check=True)
            older = check_installed(prefix, ravo, "MsiExec.exe /X{", version="0.0.1")
            wine("msiexec", "/i", wine_path(msi), "/qn", check=True)
            entry = check_installed(prefix, ravo, "MsiExec.exe /X{")
            result = wine(*command_words(older["QuietUninstallString"]))
            expect(result.returncode == EXIT_MSI_UNKNOWN_PRODUCT,
                   f"removing the older product after the upgrade ended with {result.returncode}")
            uninstall_and_check(prefix, entry)
        else:
            print(f"unknown scenario {scenario}", file=sys.stderr)
            return 2
    except Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        prefix.clean()
    print(f"ok: {scenario}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
