#!/usr/bin/python3
"""Ravo against a bare WebKitGTK program, measured in one run, interleaved.

Usage (from anywhere; Debian's python3, which has selenium and matplotlib):
    /usr/bin/python3 bench/run_bench.py [--build DIR] [--runs N] [--no-settings] [--also NAME=RAVO] [--out DIR]

Without --build, a Release build is configured and built in build/bench of the repository.

Each program is started by WebKitWebDriver through bench/launch.sh, one fresh process (with
fresh XDG folders) per sample, on a private Xvfb display. Every program runs once per round,
in an order rotated from round to round (16 rounds unless --runs says otherwise), so load from
other work on the machine falls on all of them alike; /proc/loadavg is recorded with each
round. Besides each program's medians (min–max), Ravo's figures are divided by each other
program's of the same round, and those ratios are reported as median and min–max over the
rounds.

- Start-up: launch.sh writes the wall-clock time and execs the program. The page's own
  timeline gives navigation start (performance.timeOrigin, same clock), DOMContentLoaded
  (navigation entry) and first paint (the first-contentful-paint entry). Both figures are
  "ms from exec", taken the same way for every program.
- Memory: 2 s after the load event (the page is idle by then), /proc/<pid>/smaps_rollup of the
  program and every process below it (WebKitWebProcess, WebKitNetworkProcess): RSS, PSS and
  USS (Private_Clean + Private_Dirty) summed.
- Round trips: 200 warm-up calls, then 2,000 sequential awaited
  `__DREMIN_INTERNALS__.invoke("greet", {name})` calls from the page; calls per second =
  2000 / total time. The page's clock has 1 ms resolution, so the latency distribution is of
  the mean latency of blocks of 10 consecutive calls (0.1 ms resolution).
- 1 MiB name: 5 blocks of 4 awaited greet calls with a 1,048,576-character name, each reply
  checked; the median of the blocks' mean call times (0.25 ms resolution).
- Assets: 100 rounds of in-page fetch() of the three dist files (cache: "no-store"), requests
  per second; for Ravo also the asset_protocol_bench binary (the pure answer function).
- Settings: variants of the bare program with one WebKit setting changed each, start-up and
  memory only, to show what each of Dremin's choices is worth.
"""
import argparse
import contextlib
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent
sys.path.insert(0, str(REPO / "dremin" / "tests"))
from webdriver_harness import open_session, private_display, start_webkit_webdriver, stop  # noqa: E402

SERVED_NAMES = json.loads((REPO / "ui" / "served_names.json").read_text(encoding="utf-8"))
DIST_FILES = tuple("/" + SERVED_NAMES[kind] for kind in ("document", "script", "style"))
DEADLINE = 30
SETTLE_SECONDS = 2.0
ROUND_TRIPS = 2000
BIG_NAME = 1 << 20
BIG_NAME_BLOCKS = 5
BIG_NAME_PER_BLOCK = 4
LATENCY_BLOCK = 10

ROUND_TRIP_SCRIPT = """
const [count, warmup, block] = [arguments[0], arguments[1], arguments[2]];
const done = arguments[arguments.length - 1];
(async () => {
  const invoke = window.__DREMIN_INTERNALS__.invoke;
  for (let i = 0; i < warmup; ++i) await invoke("greet", {name: "warm-up"});
  // The page's clock ticks in whole milliseconds, about one call's time: each figure is the
  // mean of a block of `block` consecutive calls, 0.1 ms resolution at block = 10.
  const latencies = [];
  const start = performance.now();
  for (let i = 0; i < count; i += block) {
    const t0 = performance.now();
    for (let j = i; j < i + block; ++j) {
      const reply = await invoke("greet", {name: "bench " + j});
      if (!reply.startsWith("Chào bench " + j + "!")) throw new Error("bad reply: " + reply);
    }
    latencies.push((performance.now() - t0) / block);
  }
  return {total: performance.now() - start, latencies};
})().then(done, (e) => done({error: String(e)}));
"""

BIG_NAME_SCRIPT = """
const [size, blocks, perBlock] = [arguments[0], arguments[1], arguments[2]];
const done = arguments[arguments.length - 1];
(async () => {
  const name = "a".repeat(size);
  const expected = ("Chào " + name + "! Lời chào này do phần C++ viết.").length;
  // The page's clock ticks in whole milliseconds, a tenth of a call: each figure is the mean of
  // a block of `perBlock` consecutive calls.
  const result = [];
  for (let i = 0; i < blocks; ++i) {
    const t0 = performance.now();
    for (let j = 0; j < perBlock; ++j) {
      const reply = await window.__DREMIN_INTERNALS__.invoke("greet", {name});
      if (reply.length !== expected) throw new Error("reply of " + reply.length + " characters");
    }
    result.push((performance.now() - t0) / perBlock);
  }
  return result;
})().then(done, (e) => done({error: String(e)}));
"""

FETCH_SCRIPT = """
const [paths, rounds] = [arguments[0], arguments[1]];
const done = arguments[arguments.length - 1];
(async () => {
  let bytes = 0;
  for (const path of paths) bytes += (await (await fetch(path, {cache: "no-store"})).text()).length;
  const start = performance.now();
  for (let r = 0; r < rounds; ++r) {
    for (const path of paths) {
      const response = await fetch(path, {cache: "no-store"});
      if (!response.ok) throw new Error(path + ": " + response.status);
      bytes += (await response.text()).length;
    }
  }
  return {total: performance.now() - start, requests: rounds * paths.length, bytes};
})().then(done, (e) => done({error: String(e)}));
"""

TIMELINE_SCRIPT = """
const nav = performance.getEntriesByType("navigation")[0];
const paints = {};
for (const p of performance.getEntriesByType("paint")) paints[p.name] = p.startTime;
return {origin: performance.timeOrigin, dcl: nav ? nav.domContentLoadedEventStart : null,
        load: nav ? nav.loadEventEnd : null, paints, state: document.readyState};
"""


class Program:
    def __init__(self, name, binary, args, browser_name, full):
        self.name = name
        self.binary = binary
        self.args = args
        self.browser_name = browser_name
        self.full = full  # round trips and assets too, not only start-up and memory


def wait_until(predicate, what, timeout=DEADLINE, step=0.02):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise RuntimeError("timed out waiting for " + what)
        time.sleep(step)



def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = pathlib.Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    tree, todo = [], [pid]
    while todo:
        current = todo.pop()
        tree.append(current)
        todo.extend(children.get(current, []))
    return tree


def memory_of_tree(pid):
    total = {"rss": 0, "pss": 0, "uss": 0}
    processes = []
    for member in descendants(pid):
        try:
            rollup = pathlib.Path(f"/proc/{member}/smaps_rollup").read_text()
            name = pathlib.Path(f"/proc/{member}/comm").read_text().strip()
        except OSError:
            continue
        fields = {}
        for line in rollup.splitlines()[1:]:
            key, _, rest = line.partition(":")
            fields[key.strip()] = int(rest.split()[0])
        figures = {"rss": fields.get("Rss", 0), "pss": fields.get("Pss", 0),
                   "uss": fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)}
        for key in total:
            total[key] += figures[key]
        processes.append({"name": name, **figures})
    return total, processes


@contextlib.contextmanager
def session(binary, args, browser_name, display, work, prefix, script_timeout=300):
    """Starts `binary` (with `args`) through WebKitWebDriver and launch.sh, with fresh XDG folders,
    on `display`; yields (driver, run_dir). Afterwards the session is ended and the program given
    10 s to end before its process tree is killed."""
    run_dir = pathlib.Path(tempfile.mkdtemp(prefix=prefix.replace("/", "_") + "-", dir=work))
    env = dict(os.environ)
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        folder = run_dir / name.lower()
        folder.mkdir(mode=0o700)
        env[name] = str(folder)
    env.update(DISPLAY=display, BENCH_BINARY=str(binary), BENCH_ARGS=" ".join(args),
               BENCH_RUN_DIR=str(run_dir))
    server, port = start_webkit_webdriver(env)
    driver = None
    try:
        driver = open_session(port, browser_name, launcher=HERE / "launch.sh")
        driver.set_script_timeout(script_timeout)
        yield driver, run_dir
    finally:
        if driver is not None:
            try:
                driver.quit()
            except Exception:  # the window may be gone already
                pass
        stop(server)
        pid_file = run_dir / "pid"
        if pid_file.exists():
            pid = int(pid_file.read_text())
            try:
                wait_until(lambda: not pathlib.Path(f"/proc/{pid}").exists() or
                           "Z" in pathlib.Path(f"/proc/{pid}/stat").read_text().split()[2],
                           "the program to end", timeout=10)
            except (RuntimeError, OSError):
                for member in reversed(descendants(pid)):
                    try:
                        os.kill(member, 9)
                    except OSError:
                        pass


def run_once(program, display, work):
    result = {"program": program.name}
    with session(program.binary, program.args, program.browser_name, display, work,
                 program.name) as (driver, run_dir):
        timeline = wait_until(
            lambda: (lambda t: t if t["state"] == "complete" and t["load"] and
                     "first-contentful-paint" in t["paints"] else None)(
                         driver.execute_script(TIMELINE_SCRIPT)), "the page's load and first paint")
        exec_ms = float((run_dir / "exec-time").read_text().strip().replace(",", ".")) * 1000.0
        pid = int((run_dir / "pid").read_text())
        origin = timeline["origin"] - exec_ms
        result.update(navigation_ms=origin, dcl_ms=origin + timeline["dcl"],
                      first_paint_ms=origin + timeline["paints"]["first-contentful-paint"])
        time.sleep(SETTLE_SECONDS)  # let the page and the engine go idle before reading memory
        result["memory_kib"], result["processes"] = memory_of_tree(pid)
        if program.full:
            trips = driver.execute_async_script(ROUND_TRIP_SCRIPT, ROUND_TRIPS, 200, LATENCY_BLOCK)
            if "error" in trips:
                raise RuntimeError(trips["error"])
            result["round_trips_per_s"] = ROUND_TRIPS / (trips["total"] / 1000.0)
            result["latencies_ms"] = trips["latencies"]
            big = driver.execute_async_script(BIG_NAME_SCRIPT, BIG_NAME, BIG_NAME_BLOCKS, BIG_NAME_PER_BLOCK)
            if isinstance(big, dict):
                raise RuntimeError(big["error"])
            result["big_name_ms"] = statistics.median(big)
            fetched = driver.execute_async_script(FETCH_SCRIPT, list(DIST_FILES), 100)
            if "error" in fetched:
                raise RuntimeError(fetched["error"])
            result["fetch_per_s"] = fetched["requests"] / (fetched["total"] / 1000.0)
    return result


def asset_protocol_bench(build):
    binary = build / "bench" / "asset_protocol_bench"
    output = subprocess.run([str(binary), "20000"], capture_output=True, text=True, check=True).stdout
    for line in output.splitlines():
        if line.startswith("page load"):
            return float(line.split()[-2])
    raise RuntimeError("no page-load line in asset_protocol_bench's output:\n" + output)


def stripped_size(binary, work):
    copy = pathlib.Path(work) / "ravo.stripped"
    subprocess.run(["strip", "-o", str(copy), str(binary)], check=True)
    return copy.stat().st_size


def build_tree(build):
    if not (build / "build.ninja").exists():
        subprocess.run(["cmake", "-S", str(REPO), "-B", str(build), "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DRAVO_BUILD_TESTS=OFF"], check=True)
    subprocess.run(["ninja", "-C", str(build), "-j2", "ravo", "bare", "asset_protocol_bench"],
                   check=True)


def median_spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "n": len(values)}


def summarise(samples):
    by_program = {}
    for sample in samples:
        by_program.setdefault(sample["program"], []).append(sample)
    summary = {}
    for name, runs in by_program.items():
        entry = {}
        for key in ("navigation_ms", "dcl_ms", "first_paint_ms", "round_trips_per_s",
                    "big_name_ms", "fetch_per_s"):
            figure = median_spread([run.get(key) for run in runs])
            if figure:
                entry[key] = figure
        for key in ("rss", "pss", "uss"):
            entry[key + "_mib"] = median_spread([run["memory_kib"][key] / 1024.0 for run in runs])
        latencies = sorted(l for run in runs for l in run.get("latencies_ms", []))
        if latencies:
            entry["latency_ms"] = {q: latencies[min(len(latencies) - 1, int(p * len(latencies)))]
                                   for q, p in (("p50", 0.5), ("p90", 0.9), ("p99", 0.99),
                                                ("max", 1.0))}
        entry["processes"] = sorted({p["name"] for run in runs for p in run["processes"]})
        summary[name] = entry
    return summary


RATIO_FIGURES = (("first_paint_ms", "first paint"), ("uss", "private memory (USS) of the tree"),
                 ("round_trips_per_s", "greet round trips / s"),
                 ("big_name_ms", "1 MiB name round trip time"),
                 ("fetch_per_s", "in-page asset fetches / s"))


def figure_of(sample, key):
    return sample["memory_kib"][key] if key in ("rss", "pss", "uss") else sample.get(key)


def round_ratios(samples):
    """Ravo against each other program of the same round, then the median and min–max over
    the rounds: load that changes between rounds falls on both sides of each ratio."""
    rounds = {}
    for sample in samples:
        rounds.setdefault(sample["round"], {})[sample["program"]] = sample
    ratios = {}
    for members in rounds.values():
        ravo = members.get("ravo")
        if ravo is None:
            continue
        for base, sample in members.items():
            if base == "ravo":
                continue
            for key, _ in RATIO_FIGURES:
                a, b = figure_of(ravo, key), figure_of(sample, key)
                if a and b:
                    ratios.setdefault(base, {}).setdefault(key, []).append(a / b)
    return {base: {key: median_spread(values) for key, values in figures.items()}
            for base, figures in ratios.items()}


def report_round_ratios(per_round, samples):
    lines = ["| ravo ÷ (per round, median; min–max over rounds) | "
             + " | ".join(label for _, label in RATIO_FIGURES) + " |",
             "|---|" + "---|" * len(RATIO_FIGURES)]
    for base, figures in per_round.items():
        cells = [("" if key not in figures else
                  f"{figures[key]['median']:.2f}× ({figures[key]['min']:.2f}–{figures[key]['max']:.2f})")
                 for key, _ in RATIO_FIGURES]
        lines.append(f"| {base} | " + " | ".join(cells) + " |")
    loads = {}
    for sample in samples:
        loads.setdefault(sample["round"], " ".join(sample["loadavg"]))
    lines.append("")
    lines.append("load average (1, 5, 15 min) at the start of each round: "
                 + "; ".join(loads[r] for r in sorted(loads)))
    return "\n".join(lines)


def plot(samples, out):
    wanted = [name for name in ("ravo", "bare", "bare (Dremin's settings)",
                                "bare (Dremin's settings, fetch bridge)",
                                "bare (Dremin's settings, script world)")
              if any(s["program"] == name and s.get("latencies_ms") for s in samples)]
    data = {name: [l for s in samples if s["program"] == name for l in s.get("latencies_ms", [])]
            for name in wanted}
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return None
    figure, axes = plt.subplots(figsize=(8, 4.5), dpi=100)
    top = max(sorted(v)[int(0.995 * len(v))] for v in data.values())
    bins = [top * i / 80 for i in range(81)]
    for name, values in data.items():
        axes.hist(values, bins=bins, histtype="step", linewidth=1.5,
                  label=f"{name} (median {statistics.median(values):.3f} ms)")
    axes.set_xlabel("greet round trip, ms (mean of 10 sequential awaited calls; top 0.5 % cut)")
    axes.set_ylabel("calls")
    axes.set_title("Round-trip latency from the page")
    axes.legend()
    figure.tight_layout()
    path = out / "latency.png"
    figure.savefig(path)
    return path


def ratio(summary, name, base, key, invert=False):
    a, b = summary.get(name, {}).get(key), summary.get(base, {}).get(key)
    if not a or not b:
        return None
    return (b["median"] / a["median"]) if invert else (a["median"] / b["median"])


def report(summary, extra):
    lines = []
    keys = [("first_paint_ms", "first paint, ms from exec"), ("dcl_ms", "DOMContentLoaded, ms from exec"),
            ("rss_mib", "RSS of the tree, MiB"), ("pss_mib", "PSS of the tree, MiB"),
            ("uss_mib", "USS (private) of the tree, MiB"), ("round_trips_per_s", "greet round trips / s"),
            ("big_name_ms", "1 MiB name round trip, ms"), ("fetch_per_s", "in-page asset fetches / s")]
    names = list(summary)
    lines.append("| figure | " + " | ".join(names) + " |")
    lines.append("|---|" + "---|" * len(names))
    for key, label in keys:
        cells = []
        for name in names:
            figure = summary[name].get(key)
            cells.append("" if not figure else
                         f"{figure['median']:.1f} ({figure['min']:.1f}–{figure['max']:.1f})")
        lines.append(f"| {label} | " + " | ".join(cells) + " |")
    lines.append("")
    for base in ("bare", "bare (Dremin's settings)", "bare (Dremin's settings, fetch bridge)",
                 "bare (Dremin's settings, script world)"):
        if base not in summary or "ravo" not in summary:
            continue
        lines.append(f"Ravo against {base}: "
                     + ", ".join(f"{label} {value:.2f}×" for label, value in (
                         ("first paint", ratio(summary, "ravo", base, "first_paint_ms")),
                         ("DOMContentLoaded", ratio(summary, "ravo", base, "dcl_ms")),
                         ("RSS", ratio(summary, "ravo", base, "rss_mib")),
                         ("PSS", ratio(summary, "ravo", base, "pss_mib")),
                         ("USS", ratio(summary, "ravo", base, "uss_mib")),
                         ("round trips/s", ratio(summary, "ravo", base, "round_trips_per_s")),
                         ("1 MiB round trip time", ratio(summary, "ravo", base, "big_name_ms")),
                         ("in-page fetches/s", ratio(summary, "ravo", base, "fetch_per_s")))
                         if value is not None))
    for key, value in extra.items():
        lines.append(f"{key}: {value}")
    return "\n".join(lines)


def write_results(out, samples, extra):
    """Writes results.json and summary.md of the samples so far; returns the summary's text."""
    summary = summarise(samples)
    per_round = round_ratios(samples)
    (out / "results.json").write_text(json.dumps(
        {"summary": summary, "ratios_per_round": per_round, "extra": extra,
         "samples": [{k: v for k, v in s.items() if k != "latencies_ms"} for s in samples]},
        indent=1, ensure_ascii=False) + "\n")
    text = report(summary, extra) + "\n\n" + report_round_ratios(per_round, samples)
    (out / "summary.md").write_text(text + "\n")
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", type=pathlib.Path, help="a Release build tree (built if needed)")
    parser.add_argument("--runs", type=int, default=16)
    parser.add_argument("--no-settings", action="store_true", help="skip the settings variants")
    parser.add_argument("--out", type=pathlib.Path, default=HERE / "results")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=RAVO",
                        help="another Ravo binary in every round, e.g. of another build type")
    arguments = parser.parse_args()
    build = (arguments.build or REPO / "build" / "bench").resolve()
    build_tree(build)
    dist = build / "dist"
    ravo = build / "src" / "ravo"
    bare = build / "bench" / "bare" / "bare"
    programs = [
        Program("ravo", ravo, [], "Talvenor Ravo", True),
        Program("bare", bare, [str(dist)], "Bare WebKit", True),
        Program("bare (Dremin's settings)", bare, [str(dist), "--hw=never", "--cache=viewer"],
                "Bare WebKit", True),
        # The way Dremin's bridge first carried calls (fetch POST over a custom scheme).
        Program("bare (Dremin's settings, fetch bridge)", bare,
                [str(dist), "--hw=never", "--cache=viewer", "--ipc=fetch"], "Bare WebKit", True),
        # Dremin's settings and its message handler behind a script world of its own, with
        # nothing else of Dremin: what the world's hop costs by itself.
        Program("bare (Dremin's settings, script world)", bare,
                [str(dist), "--hw=never", "--cache=viewer", "--ipc=world"], "Bare WebKit", True),
    ]
    for also in arguments.also:
        name, _, path = also.partition("=")
        programs.append(Program(name, pathlib.Path(path).resolve(), [], "Talvenor Ravo", True))
    if not arguments.no_settings:
        programs += [
            Program("bare hw=never", bare, [str(dist), "--hw=never"], "Bare WebKit", False),
            Program("bare hw=always", bare, [str(dist), "--hw=always"], "Bare WebKit", False),
            Program("bare cache=viewer", bare, [str(dist), "--cache=viewer"], "Bare WebKit", False),
            Program("bare cache=document-browser", bare, [str(dist), "--cache=document-browser"],
                    "Bare WebKit", False),
        ]
    arguments.out.mkdir(parents=True, exist_ok=True)
    work = tempfile.mkdtemp(prefix="ravo-bench-")
    samples = []
    try:
        with private_display() as display:
            for round_number in range(arguments.runs):
                # Every program once per round, the order rotated from round to round, so neither
                # a slow start nor the machine's other load favours one program.
                shift = round_number % len(programs)
                load = pathlib.Path("/proc/loadavg").read_text().split()[:3]
                for program in programs[shift:] + programs[:shift]:
                    for attempt in range(2):
                        try:
                            sample = run_once(program, display, work)
                            break
                        except Exception as error:  # one retry: the machine is shared
                            print(f"  {program.name}: {error!r}, retrying", file=sys.stderr)
                            if attempt:
                                raise
                    sample["round"] = round_number
                    sample["loadavg"] = load
                    samples.append(sample)
                    print(f"round {round_number + 1}: {program.name}: first paint "
                          f"{sample['first_paint_ms']:.0f} ms, USS {sample['memory_kib']['uss'] / 1024:.1f} MiB"
                          + (f", {sample['round_trips_per_s']:.0f} calls/s" if program.full else "")
                          + (f", 1 MiB call {sample['big_name_ms']:.1f} ms" if program.full else ""),
                          file=sys.stderr)
                # Written after every round, so a run cut short keeps what it measured.
                write_results(arguments.out, samples, {"rounds measured": round_number + 1})
            extra = {
                "asset_protocol_bench, page-load requests/s (median of 3)":
                    f"{statistics.median(asset_protocol_bench(build) for _ in range(3)):.0f}",
                "stripped ravo binary, bytes": stripped_size(ravo, work),
                "WebKitGTK": subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"],
                                            capture_output=True, text=True).stdout.strip(),
            }
    finally:
        shutil.rmtree(work, ignore_errors=True)
    text = write_results(arguments.out, samples, extra)
    png = plot(samples, arguments.out)
    print(text)
    if png:
        print(f"plot: {png}")


if __name__ == "__main__":
    main()
