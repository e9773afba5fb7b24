#!/bin/sh
# Builds ravo.exe and the Win32 tests with mingw-w64 and runs them under Wine on a virtual
# display.
#
#   tests/windows/run.sh [<build dir>]        (default: build/win64)
#
# Environment: JOBS (default 2); DREMIN_HOST_TOOLS, optionally, a native build directory that
# already has the build-time tools (else the win64 build makes them for this machine itself,
# with JOBS jobs).
# Needs: what scripts/deps-windows.txt installs (Brotli's source package included; chromium for
#        the page's test, which is skipped without it), xvfb,
#        xdotool, x11-utils, plus what the native build needs for its tools.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build/win64}")
jobs=${JOBS:-2}

if [ -n "${DREMIN_HOST_TOOLS:-}" ]; then
  host=$(realpath -m "$DREMIN_HOST_TOOLS")
  set -- -DDREMIN_ASSET_BUNDLER="$host/dremin/tools/dremin_asset_bundler" \
    -DDREMIN_PERMISSION_RESOLVER="$host/dremin/tools/dremin-permission-resolver"
else
  set -- -DDREMIN_HOST_TOOLS_JOBS="$jobs"
fi
cmake -S "$root" --preset win64 -B "$build" "$@" >/dev/null
cmake --build "$build" -j"$jobs"

# One Wine prefix per build directory, made once: no Mono or Gecko, no crash dialog, and
# unmanaged X11 windows (without a window manager, managed windows close only after a delay).
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.ravo-ready" ]; then
  wineboot -i >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
  wineserver -w
  touch "$WINEPREFIX/.ravo-ready"
fi

# A persistent, warmed-up wineserver: otherwise every test waits for one to start. The display
# is the tests' own, so nothing else running on this machine moves their windows.
exec python3 "$root/dremin/tests/private_display.py" sh -c '
  wineserver -p
  wine cmd /c exit
  status=0
  ctest --test-dir "$1" --output-on-failure -j1 || status=$?
  wineserver -k
  exit $status' run-tests "$build"
