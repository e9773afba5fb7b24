#!/usr/bin/env bash
# What WebKitWebDriver starts as the "browser": runs the app, keeps its standard error and
# records its exit status. APP_BINARY and APP_RUN_DIR come from the test.
"$APP_BINARY" 2>"$APP_RUN_DIR/stderr.log" &
app=$!
wait "$app"
status=$?
# Written whole, then renamed into place: a reader never sees a half-written file.
echo "$status" >"$APP_RUN_DIR/exit-status.part"
mv "$APP_RUN_DIR/exit-status.part" "$APP_RUN_DIR/exit-status"
exit "$status"
