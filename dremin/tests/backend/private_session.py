"""What the drivers of the backend's test apps share: a private session bus, the processes
started on it with their output awaited line by line, and the report of a run that fails.

A driver's run(app, work) builds a Session, starts what it needs with Session.start, checks
the lines they print with step and expect, and returns session.finish(check). main_of runs it
in a fresh folder, or exits 77 (skipped) where a tool it needs is missing.
"""
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading

DEADLINE = 60  # seconds for each awaited event, on a loaded machine
SKIPPED = 77


class Failed(Exception):
    pass


def lines_of(stream, into: queue.Queue):
    """Hands each line of `stream` to `into`, then None at its end."""
    for line in iter(stream.readline, b""):
        into.put(line.decode(errors="replace").rstrip("\n"))
    into.put(None)


class Lines:
    """The lines a process prints, awaited one by one with a deadline; all of them kept."""

    def __init__(self, process):
        self.process = process
        self.seen = []
        self._queue = queue.Queue()
        threading.Thread(target=lines_of, args=(process.stdout, self._queue), daemon=True).start()

    def next_matching(self, prefix: str, deadline: float = DEADLINE) -> str:
        while True:
            try:
                line = self._queue.get(timeout=deadline)
            except queue.Empty:
                raise Failed(f"no line starting {prefix!r} within {deadline} s") from None
            if line is None:
                raise Failed(f"the output ended before a line starting {prefix!r}")
            self.seen.append(line)
            if line.startswith(prefix):
                return line[len(prefix):]


def step(app_lines: Lines, name: str):
    return json.loads(app_lines.next_matching(f"step {name}: "))


def expect(what: str, got, wanted):
    if got != wanted:
        raise Failed(f"{what}: expected {wanted!r}, got {got!r}")


class Session:
    """A dbus-daemon of its own and the processes started on it, all in the folder `work`.

    `env` is the environment of a desktop session on that bus, with its home and its XDG
    folders in `work`. The apps started with app=True share one standard error file, which
    is printed when the run fails.
    """

    def __init__(self, driver: str, work: str):
        self.driver = driver
        self.processes = []
        self.outputs = {}
        self.work = work
        self.env = None
        self.app_stderr = open(os.path.join(work, "app.stderr"), "w+b")  # noqa: SIM115

    def start_bus(self):
        """Starts the bus and waits for its address; `env` names it from then on."""
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                "--print-address=1"], stdout=subprocess.PIPE)
        self.processes.append(bus)
        address = Lines(bus).next_matching("")
        work = self.work
        self.env = dict(os.environ, HOME=work, XDG_DATA_HOME=f"{work}/data",
                        XDG_CACHE_HOME=f"{work}/cache", XDG_CONFIG_HOME=f"{work}/config",
                        XDG_RUNTIME_DIR=work, DBUS_SESSION_BUS_ADDRESS=address,
                        NO_AT_BRIDGE="1", GTK_USE_PORTAL="0")

    def start(self, name: str, argv: list, env: dict, app: bool = False) -> Lines:
        """Starts `argv`; its output, kept under `name`, is printed when the run fails."""
        process = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE,
                                   stderr=self.app_stderr if app else None)
        self.processes.append(process)
        lines = self.outputs[name] = Lines(process)
        return lines

    def finish(self, check) -> int:
        """Starts the bus and runs check(); 0 when it passes, 1 (with everything printed) when it fails."""
        try:
            self.start_bus()
            check()
            return 0
        except (Failed, subprocess.TimeoutExpired) as failure:
            print(f"{self.driver}: {failure}", file=sys.stderr)
            for process in self.processes:
                process.kill()
                process.wait()
            for name, lines in self.outputs.items():
                print(f"{name}:\n" + "\n".join(lines.seen), file=sys.stderr)
            self.app_stderr.seek(0)
            print("the app's stderr:\n" + self.app_stderr.read().decode(errors="replace"),
                  file=sys.stderr)
            return 1
        finally:
            for process in reversed(self.processes):
                if process.poll() is None:
                    process.terminate()
                    process.wait(timeout=DEADLINE)
            self.app_stderr.close()


def main_of(driver: str, tools: tuple, run) -> int:
    """Calls run(app, work) for the app named on the command line in a fresh folder; skipped
    (77) without one of `tools` or Python's GI."""
    app = sys.argv[1]
    missing = [tool for tool in tools if shutil.which(tool) is None]
    try:
        import gi  # noqa: F401
    except ImportError:
        missing.append("python3-gi")
    if missing:
        print(f"{driver}: skipped: {', '.join(missing)} not installed")
        return SKIPPED
    with tempfile.TemporaryDirectory() as work:
        return run(app, work)
