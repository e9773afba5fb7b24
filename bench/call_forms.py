#!/usr/bin/python3
"""Bridge calls of several Ravo builds against the bare WebKitGTK program, interleaved.

Usage (Debian's python3, which has selenium):
    /usr/bin/python3 bench/call_forms.py --bare BUILD/bench/bare/bare --dist BUILD/dist \\
        NAME=RAVO [NAME=RAVO ...] [--runs N] [--out FILE]

Each round starts every program once (fresh process, fresh XDG folders, through
WebKitWebDriver on a private Xvfb display, as run_bench.py does), in an order rotated from
round to round, and takes in that one session:
- greet round trips per second: 200 warm-up calls, then 2,000 sequential awaited calls;
- per-size call times: the mean time of an awaited greet call whose name is 16, 1,024, 4,096,
  65,536 and 1,048,576 characters long, each timed over blocks of calls long enough for the
  page's millisecond clock (the median of the blocks), every reply's length checked.
The bare program runs with WebKit's defaults, and once more with its message handler behind a
script world of its own (`--ipc=world`, calls relayed as events), what that hop costs by
itself. Each Ravo's figures are divided by the bare
program's and by the first Ravo's of the same round; the ratios are reported as median and
min–max over the rounds.
"""
import argparse
import json
import pathlib
import statistics
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import run_bench  # noqa: E402  (its session, display and round-trip script)

SIZES = (16, 1024, 4096, 65536, 1 << 20)
# Calls per timed block and blocks per size: a block lasts several milliseconds.
BLOCKS = {16: (5, 200), 1024: (5, 200), 4096: (5, 100), 65536: (5, 20), 1 << 20: (5, 4)}

SIZE_SCRIPT = """
const [size, blocks, perBlock] = [arguments[0], arguments[1], arguments[2]];
const done = arguments[arguments.length - 1];
(async () => {
  const invoke = window.__DREMIN_INTERNALS__.invoke;
  const name = "a".repeat(size);
  const expected = ("Chào " + name + "! Lời chào này do phần C++ viết.").length;
  for (let i = 0; i < 4; ++i) await invoke("greet", {name});
  const result = [];
  for (let i = 0; i < blocks; ++i) {
    const t0 = performance.now();
    for (let j = 0; j < perBlock; ++j) {
      const reply = await invoke("greet", {name});
      if (reply.length !== expected) throw new Error("reply of " + reply.length + " characters");
    }
    result.push((performance.now() - t0) / perBlock);
  }
  return result;
})().then(done, (e) => done({error: String(e)}));
"""


def measure(program, display, work):
    figures = {}
    with run_bench.session(program.binary, program.args, program.browser_name, display, work,
                           program.name) as (driver, _run_dir):
        run_bench.wait_until(lambda: driver.execute_script(
            "return document.readyState === 'complete' && !!window.__DREMIN_INTERNALS__"),
            "the page")
        trips = driver.execute_async_script(run_bench.ROUND_TRIP_SCRIPT, run_bench.ROUND_TRIPS,
                                            200, run_bench.LATENCY_BLOCK)
        if "error" in trips:
            raise RuntimeError(trips["error"])
        figures["greet round trips/s"] = run_bench.ROUND_TRIPS / (trips["total"] / 1000.0)
        for size in SIZES:
            blocks, per_block = BLOCKS[size]
            times = driver.execute_async_script(SIZE_SCRIPT, size, blocks, per_block)
            if isinstance(times, dict):
                raise RuntimeError(times["error"])
            figures[f"{size} ch call ms"] = statistics.median(times)
    return figures


def spread(values):
    return f"{statistics.median(values):.2f}× ({min(values):.2f}–{max(values):.2f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bare", type=pathlib.Path, required=True)
    parser.add_argument("--dist", type=pathlib.Path, required=True)
    parser.add_argument("--runs", type=int, default=8)
    parser.add_argument("--out", type=pathlib.Path)
    parser.add_argument("ravos", nargs="+", metavar="NAME=RAVO")
    arguments = parser.parse_args()
    programs = [run_bench.Program("bare", arguments.bare.resolve(), [str(arguments.dist.resolve())],
                                  "Bare WebKit", True),
                run_bench.Program("bare (script world)", arguments.bare.resolve(),
                                  [str(arguments.dist.resolve()), "--ipc=world"], "Bare WebKit",
                                  True)]
    for named in arguments.ravos:
        name, _, path = named.partition("=")
        programs.append(run_bench.Program(name, pathlib.Path(path).resolve(), [], "Talvenor Ravo",
                                          True))
    work = tempfile.mkdtemp(prefix="ravo-call-forms-")
    xvfb, display = run_bench.start_xvfb()
    rounds = []
    try:
        for number in range(arguments.runs):
            shift = number % len(programs)
            measured = {}
            for program in programs[shift:] + programs[:shift]:
                measured[program.name] = measure(program, display, work)
                print(f"round {number + 1}: {program.name}: {measured[program.name]}",
                      file=sys.stderr)
            rounds.append(measured)
            if arguments.out:
                arguments.out.write_text(json.dumps(rounds, indent=1))
    finally:
        xvfb.terminate()
        xvfb.wait()
    first = programs[2].name
    for program in programs[2:]:
        for base in ["bare"] + ([first] if program.name != first else []):
            print(f"{program.name} ÷ {base} (within a round: median, min–max over {len(rounds)}):")
            for figure in rounds[0][program.name]:
                # Round trips: more is better; call times: less is better. Both as "how many
                # times as fast".
                ratios = [(r[program.name][figure] / r[base][figure]) if "/s" in figure else
                          (r[base][figure] / r[program.name][figure]) for r in rounds]
                print(f"  {figure:>24}: {spread(ratios)} as fast")
    for program in programs:
        print(f"{program.name}: " + ", ".join(
            f"{figure} {statistics.median(r[program.name][figure] for r in rounds):.2f}"
            for figure in rounds[0][program.name]))


if __name__ == "__main__":
    main()
