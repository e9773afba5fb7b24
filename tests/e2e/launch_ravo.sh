#!/usr/bin/env bash
# What WebKitWebDriver starts as the "browser": runs the app, keeps its standard error and
# records its exit status, so tests can check how the process ended.
# RAVO_BINARY and RAVO_RUN_DIR come from the test's environment.
"$RAVO_BINARY" 2>"$RAVO_RUN_DIR/stderr.log" &
app=$!
wait "$app"
status=$?
# Written whole, then renamed into place: a reader never sees a half-written file.
echo "$status" >"$RAVO_RUN_DIR/exit-status.part"
mv "$RAVO_RUN_DIR/exit-status.part" "$RAVO_RUN_DIR/exit-status"
exit "$status"
