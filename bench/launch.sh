#!/usr/bin/env bash
# What WebKitWebDriver starts as the "browser" in the benchmark. It notes the wall-clock time
# and its process id, then execs the program in place (same process id), so the time from exec
# to the page's first paint can be read off the page's performance timeline, which uses the
# same clock. BENCH_BINARY, BENCH_ARGS (split on spaces) and BENCH_RUN_DIR come from run_bench.py.
echo "$$" >"$BENCH_RUN_DIR/pid"
echo "$EPOCHREALTIME" >"$BENCH_RUN_DIR/exec-time"
# shellcheck disable=SC2086
exec "$BENCH_BINARY" $BENCH_ARGS 2>"$BENCH_RUN_DIR/stderr.log"
