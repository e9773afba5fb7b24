#!/bin/sh
# End-to-end tests of ravo.exe under Wine, on the X display in $DISPLAY, with the Wine prefix
# in $WINEPREFIX (both prepared by run.sh).
#
#   e2e.sh missing_runtime <ravo.exe> <dialog_probe.exe>
#       No WebView2 Runtime: the task dialog shows its texts, a key press dismisses it, and
#       the process ends through the fatal report.
#   e2e.sh window <ravo.exe> <dialog_probe.exe> <stand-in runtime DLL>
#       A runtime registered (the stand-in of tests/windows/webview2_host): the window "main" opens
#       with its title and its icon (the icon group's 32 px image, pixel for pixel) and closing
#       it ends the process with code 0.
set -eu
scenario=$1 ravo=$2 probe=$3 standin=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
runtime_key='HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
state_key='HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
cleanup() {
  wine reg delete "$runtime_key" /f >/dev/null 2>&1 || true
  wine reg delete "$state_key" /f /reg:32 >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- stderr of ravo.exe:"; cat "$work/stderr" 2>/dev/null; exit 1; }
expect_in() {  # expect_in <file> <text>
  grep -qF -- "$2" "$1" || fail "$(basename "$1") lacks: $2"
}
x_window() {  # the X window with exactly this title, waiting up to 30 s
  timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1
}

wine reg delete "$runtime_key" /f >/dev/null 2>&1 || true
case $scenario in
missing_runtime)
  wine "$ravo" 2>"$work/stderr" &
  ravo_pid=$!
  wine "$probe" texts Error >"$work/texts" || fail "no dialog titled Error"
  cat "$work/texts"
  expect_in "$work/texts" "Could not find the WebView2 Runtime."
  expect_in "$work/texts" "Make sure it is installed or download it from"
  expect_in "$work/texts" "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
  expect_in "$work/texts" "You may have it installed on another user account, but it is not available for this one."
  expect_in "$work/texts" "OK"
  dialog=$(x_window Error)
  [ -n "$dialog" ] || fail "the dialog has no X window"
  xdotool windowfocus --sync "$dialog" key Return
  status=0
  wait "$ravo_pid" || status=$?
  [ "$status" -ne 0 ] || fail "ravo.exe ended with 0 after the fatal report"
  expect_in "$work/stderr" "thread 'main' ("
  expect_in "$work/stderr" "Failed to setup app: Could not find the WebView2 Runtime"
  ;;
window)
  wine reg add "$runtime_key" /v pv /d 120.0.2210.91 /f >/dev/null
  mkdir -p "$work/runtime/120.0.2210.91/EBWebView/x64"
  cp "$standin" "$work/runtime/120.0.2210.91/EBWebView/x64/"
  wine reg add "$state_key" /v EBWebView /d "$(winepath -w "$work/runtime/120.0.2210.91")" /f \
    /reg:32 >/dev/null
  wine "$ravo" 2>"$work/stderr" &
  ravo_pid=$!
  window=$(x_window "Talvenor ravo")
  [ -n "$window" ] || fail "no window titled Talvenor ravo"
  # The window's icon is the 32 px image of ravo.exe's icon group, pixel for pixel.
  xprop -id "$window" -notype 32c _NET_WM_ICON >"$work/icon"
  /usr/bin/python3 "$here/icon_matches.py" "$work/icon" "$here/../../icons/32x32.png" ||
    fail "the window's icon is not the application's"
  wine "$probe" close "Talvenor ravo" || fail "cannot close the window"
  status=0
  wait "$ravo_pid" || status=$?
  [ "$status" -eq 0 ] || fail "ravo.exe ended with $status after its window closed"
  ;;
*)
  echo "unknown scenario $scenario" >&2
  exit 2
  ;;
esac
echo "ok: $scenario"
