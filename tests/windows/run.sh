#!/bin/sh
# Builds ravo.exe and the Win32 tests with mingw-w64 and runs them under Wine on a virtual
# display.
#
#   tests/windows/run.sh [<build dir>]        (default: build/win64)
#
# Environment: JOBS (default 2); DREMIN_HOST_TOOLS, a native build directory that already
# has the build-time tools (default: <build dir>-host, configured and built here).
# Needs: mingw-w64 g++-mingw-w64-x86-64-posix wine wine64 python3-pefile xvfb xdotool
#        x11-utils googletest, plus what the native build needs for its tools.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build/win64}")
host=$(realpath -m "${DREMIN_HOST_TOOLS:-$build-host}")
jobs=${JOBS:-2}

# The bundler and the permission resolver run at build time, so they are built for this
# machine first.
if [ -z "${DREMIN_HOST_TOOLS:-}" ]; then
  cmake -S "$root" -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRAVO_BUILD_TESTS=OFF >/dev/null
  cmake --build "$host" -j"$jobs" --target dremin_asset_bundler dremin_permission_resolver
fi
cmake -S "$root" --preset win64 -B "$build" -DRAVO_BUILD_TESTS=ON \
  -DDREMIN_ASSET_BUNDLER="$host/dremin/tools/dremin_asset_bundler" \
  -DDREMIN_PERMISSION_RESOLVER="$host/dremin/tools/dremin-permission-resolver" >/dev/null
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
