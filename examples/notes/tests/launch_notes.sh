#!/usr/bin/env bash
# What WebKitWebDriver starts as the "browser": runs the notes app, keeps its standard error
# and records its exit status. NOTES_BINARY and NOTES_RUN_DIR come from the test.
"$NOTES_BINARY" 2>"$NOTES_RUN_DIR/stderr.log" &
app=$!
wait "$app"
status=$?
# Written whole, then renamed into place: a reader never sees a half-written file.
echo "$status" >"$NOTES_RUN_DIR/exit-status.part"
mv "$NOTES_RUN_DIR/exit-status.part" "$NOTES_RUN_DIR/exit-status"
exit "$status"
