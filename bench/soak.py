#!/usr/bin/python3
"""Soak: Ravo's memory over a long run of calls and asset requests, and a burst of calls.

Usage (Debian's python3, which has selenium and matplotlib):
    /usr/bin/python3 bench/soak.py [--build DIR] [--out DIR]

Without --build, a Release build is configured and built in build/soak of the repository.

One process of the app, started by WebKitWebDriver through bench/launch.sh on a private Xvfb
display, does from its page:
- 10 rounds, each of 10,000 sequential awaited `greet` calls (every reply checked against
  its name) and 1,000 fetches of the three served files in turn (`cache: "no-store"`, every
  body's length checked): 100,000 calls and 10,000 asset requests in all. After every round
  the private memory (USS: Private_Clean + Private_Dirty of /proc/<pid>/smaps_rollup) of the
  app and of every process below it (WebKitWebProcess, WebKitNetworkProcess) is summed.
  Round 1 and 2 are the warm-up; the growth is that of the last sample over the sample after
  the warm-up, and must stay under 5 %.
- a burst: 10,000 `greet` calls started at once, none awaited before the next is sent. All
  must settle with their own reply, and the replies must settle in the order the calls were
  sent.
The figures go to <out>/soak.json and soak.png, and the table to stdout.
"""
import argparse
import json
import pathlib
import subprocess
import sys
import tempfile
import time

from run_bench import DIST_FILES, memory_of_tree, private_display, session, wait_until

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent
ROUNDS = 10
CALLS_PER_ROUND = 10_000
FETCHES_PER_ROUND = 1_000
WARM_UP_ROUNDS = 2
BURST = 10_000
GROWTH_LIMIT = 0.05
ROUND_DEADLINE = 900  # seconds for one round's script, far above what it takes
# Process names as the kernel keeps them (15 bytes; the app's main thread is named "main").
PROCESS_LABELS = {"main": "ravo", "WebKitWebProces": "WebKitWebProcess",
                  "WebKitNetworkPr": "WebKitNetworkProcess"}

ROUND_SCRIPT = """
const [round, calls, fetches, paths, sizes] = arguments;
const done = arguments[arguments.length - 1];
(async () => {
  const invoke = window.__DREMIN_INTERNALS__.invoke;
  const tail = "! Lời chào này do phần C++ viết.";
  const start = performance.now();
  let settled = 0;
  for (let i = 0; i < calls; ++i) {
    const name = "soak " + round + "." + i;
    const reply = await invoke("greet", {name});
    if (reply !== "Chào " + name + tail) throw new Error("call " + i + ": " + reply);
    ++settled;
  }
  const callsDone = performance.now();
  let fetched = 0;
  for (let i = 0; i < fetches; ++i) {
    const which = i % paths.length;
    const response = await fetch(paths[which], {cache: "no-store"});
    const body = await response.arrayBuffer();
    if (!response.ok || body.byteLength !== sizes[which]) {
      throw new Error(paths[which] + ": " + response.status + ", " + body.byteLength + " bytes");
    }
    ++fetched;
  }
  return {settled, fetched, calls_ms: callsDone - start, fetches_ms: performance.now() - callsDone};
})().then(done, (e) => done({error: String(e)}));
"""

SIZES_SCRIPT = """
const [paths] = arguments;
const done = arguments[arguments.length - 1];
Promise.all(paths.map((p) => fetch(p, {cache: "no-store"}).then((r) => r.arrayBuffer())))
  .then((bodies) => done(bodies.map((b) => b.byteLength)), (e) => done({error: String(e)}));
"""

BURST_SCRIPT = """
const [count] = arguments;
const done = arguments[arguments.length - 1];
const invoke = window.__DREMIN_INTERNALS__.invoke;
const tail = "! Lời chào này do phần C++ viết.";
const order = [];
let wrong = 0;
const start = performance.now();
const calls = [];
for (let i = 0; i < count; ++i) {
  calls.push(invoke("greet", {name: "burst " + i}).then((reply) => {
    if (reply !== "Chào burst " + i + tail) ++wrong;
    order.push(i);
  }));
}
const sent = performance.now();
Promise.allSettled(calls).then((outcomes) => {
  let inversions = 0;
  for (let i = 1; i < order.length; ++i) if (order[i] < order[i - 1]) ++inversions;
  done({fulfilled: outcomes.filter((o) => o.status === "fulfilled").length,
        rejected: outcomes.filter((o) => o.status === "rejected").length,
        wrong, settled: order.length, inversions,
        in_order: order.every((value, index) => value === index),
        send_ms: sent - start, total_ms: performance.now() - start});
});
"""


def build_tree(build):
    if not (build / "build.ninja").exists():
        subprocess.run(["cmake", "-S", str(REPO), "-B", str(build), "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DRAVO_BUILD_TESTS=OFF",
                        "-DRAVO_BUILD_BENCH=OFF"], check=True)
    subprocess.run(["ninja", "-C", str(build), "-j2", "ravo"], check=True)


def uss_mib(pid):
    total, processes = memory_of_tree(pid)
    return total["uss"] / 1024.0, {p["name"]: p["uss"] / 1024.0 for p in processes}


def run(ravo, display, work):
    with session(ravo, [], "Talvenor Ravo", display, work, "soak",
                 script_timeout=ROUND_DEADLINE) as (driver, run_dir):
        wait_until(lambda: driver.execute_script("return document.readyState") == "complete",
                   "the page")
        pid = int((run_dir / "pid").read_text())
        paths = list(DIST_FILES)
        sizes = driver.execute_async_script(SIZES_SCRIPT, paths)
        start_uss, start_parts = uss_mib(pid)
        samples = [{"calls": 0, "fetches": 0, "uss_mib": start_uss, "processes": start_parts}]
        print(f"start: USS {start_uss:.1f} MiB", file=sys.stderr)
        for number in range(1, ROUNDS + 1):
            began = time.monotonic()
            result = driver.execute_async_script(ROUND_SCRIPT, number, CALLS_PER_ROUND,
                                                 FETCHES_PER_ROUND, paths, sizes)
            if "error" in result:
                raise RuntimeError(f"round {number}: {result['error']}")
            if result["settled"] != CALLS_PER_ROUND or result["fetched"] != FETCHES_PER_ROUND:
                raise RuntimeError(f"round {number}: {result}")
            uss, parts = uss_mib(pid)
            samples.append({"calls": number * CALLS_PER_ROUND, "fetches": number * FETCHES_PER_ROUND,
                            "uss_mib": uss, "processes": parts,
                            "calls_per_s": CALLS_PER_ROUND / (result["calls_ms"] / 1000.0),
                            "fetches_per_s": FETCHES_PER_ROUND / (result["fetches_ms"] / 1000.0),
                            "seconds": time.monotonic() - began})
            print(f"round {number}: USS {uss:.1f} MiB, "
                  f"{samples[-1]['calls_per_s']:.0f} calls/s, "
                  f"{samples[-1]['fetches_per_s']:.0f} fetches/s", file=sys.stderr)
        before_burst, _ = uss_mib(pid)
        burst = driver.execute_async_script(BURST_SCRIPT, BURST)
        burst["uss_before_mib"] = before_burst
        burst["uss_after_mib"], _ = uss_mib(pid)
        print(f"burst: {burst}", file=sys.stderr)
        stderr = (run_dir / "stderr.log").read_text(errors="replace")
        return samples, burst, stderr


def verdict(samples, burst):
    base = samples[WARM_UP_ROUNDS]["uss_mib"]
    last = samples[-1]["uss_mib"]
    peak = max(s["uss_mib"] for s in samples[WARM_UP_ROUNDS:])
    return {
        "uss_after_warm_up_mib": base,
        "uss_last_mib": last,
        "growth_after_warm_up": last / base - 1.0,
        "peak_over_warm_up": peak / base - 1.0,
        "growth_ok": last / base - 1.0 < GROWTH_LIMIT,
        "every_call_settled": all(s["calls"] == i * CALLS_PER_ROUND for i, s in enumerate(samples)),
        "burst_ok": (burst["fulfilled"] == BURST and burst["wrong"] == 0 and burst["in_order"]),
    }


def table(samples, burst, result):
    lines = ["| greet calls | asset requests | USS of the tree, MiB | vs. after warm-up | "
             "calls/s in the round |",
             "|---:|---:|---:|---:|---:|"]
    base = result["uss_after_warm_up_mib"]
    for sample in samples:
        rate = sample.get("calls_per_s")
        lines.append(f"| {sample['calls']:,} | {sample['fetches']:,} | {sample['uss_mib']:.1f} | "
                     f"{sample['uss_mib'] / base:.3f} | {'' if rate is None else f'{rate:.0f}'} |")
    lines.append("")
    lines.append(f"Growth after warm-up (last / after {WARM_UP_ROUNDS * CALLS_PER_ROUND:,} calls): "
                 f"{result['growth_after_warm_up'] * 100:+.2f} % (limit {GROWTH_LIMIT * 100:.0f} %); "
                 f"peak {result['peak_over_warm_up'] * 100:+.2f} %.")
    lines.append(f"Burst of {BURST:,}: {burst['fulfilled']:,} fulfilled, {burst['rejected']} rejected, "
                 f"{burst['wrong']} wrong replies, settled in the order sent: {burst['in_order']} "
                 f"({burst['inversions']} inversions); sent in {burst['send_ms']:.0f} ms, all settled "
                 f"after {burst['total_ms']:.0f} ms; USS {burst['uss_before_mib']:.1f} -> "
                 f"{burst['uss_after_mib']:.1f} MiB.")
    return "\n".join(lines)


def plot(samples, out):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return None
    figure, axes = plt.subplots(figsize=(8, 4), dpi=100)
    calls = [s["calls"] / 1000 for s in samples]
    axes.plot(calls, [s["uss_mib"] for s in samples], marker="o", label="ravo + WebKit processes")
    for name in sorted(samples[-1]["processes"]):
        axes.plot(calls, [s["processes"].get(name, 0) for s in samples], marker=".",
                  linewidth=1, label=PROCESS_LABELS.get(name, name))
    base = samples[WARM_UP_ROUNDS]["uss_mib"]
    axes.axhline(base * (1 + GROWTH_LIMIT), color="grey", linestyle="--", linewidth=1,
                 label="+5 % over the sample after warm-up")
    axes.axvspan(0, WARM_UP_ROUNDS * CALLS_PER_ROUND / 1000, color="grey", alpha=0.15)
    axes.set_xlabel("thousands of greet calls (plus one asset request per ten calls)")
    axes.set_ylabel("private memory (USS), MiB")
    axes.set_ylim(bottom=0)
    axes.set_title("Soak: memory of the process tree")
    axes.legend(fontsize="small")
    figure.tight_layout()
    path = out / "soak.png"
    figure.savefig(path)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", type=pathlib.Path, help="a Release build tree (built if needed)")
    parser.add_argument("--out", type=pathlib.Path, default=HERE / "results")
    arguments = parser.parse_args()
    build = (arguments.build or REPO / "build" / "soak").resolve()
    build_tree(build)
    arguments.out.mkdir(parents=True, exist_ok=True)
    work = tempfile.mkdtemp(prefix="ravo-soak-")
    with private_display() as display:
        samples, burst, stderr = run(build / "src" / "ravo", display, work)
    result = verdict(samples, burst)
    webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"],
                            capture_output=True, text=True).stdout.strip()
    (arguments.out / "soak.json").write_text(json.dumps(
        {"result": result, "burst": burst, "samples": samples, "webkit": webkit,
         "app_stderr": stderr}, indent=1, ensure_ascii=False) + "\n")
    print(table(samples, burst, result))
    png = plot(samples, arguments.out)
    if png:
        print(f"plot: {png}")
    if not (result["growth_ok"] and result["every_call_settled"] and result["burst_ok"]):
        sys.exit(1)


if __name__ == "__main__":
    main()
