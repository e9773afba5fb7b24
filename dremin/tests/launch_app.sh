#!/usr/bin/env bash
# What WebKitWebDriver starts as the "browser" (webdriver_harness.py): runs the app, keeps its
# standard error and records its exit status, so tests can check how the process ended.
# APP_BINARY and APP_RUN_DIR come from the test's environment.
"$APP_BINARY" 2>"$APP_RUN_DIR/stderr.log" &
app=$!
wait "$app"
status=$?
# Written whole, then renamed into place: a reader never sees a half-written file.
echo "$status" >"$APP_RUN_DIR/exit-status.part"
mv "$APP_RUN_DIR/exit-status.part" "$APP_RUN_DIR/exit-status"
exit "$status"
