#!/bin/sh
# Applications of their own built for Windows against an installed Dremin: the Windows build's
# Dremin is installed into a fresh prefix, and examples/notes and a new app written by the
# installed dremin-new-app are cross-built against that prefix alone, with the toolchain file
# the package ships and the build-time tools of a Dremin installed for this machine (a prefix of
# their own, named by DREMIN_HOST_PREFIX).
#
#   consumer_test.sh <Windows build dir> <host asset bundler> <host permission resolver> <app source>
set -eu
build=$1 bundler=$2 resolver=$3 source=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/dremin-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --component Dremin_Development --prefix "$work/windows" >/dev/null
mkdir -p "$work/host/bin"
ln -s "$bundler" "$work/host/bin/dremin_asset_bundler"
ln -s "$resolver" "$work/host/bin/dremin-permission-resolver"

# cross_build <app source> <executable>: the app cross-built against the Windows prefix alone,
# then checked to be a Windows GUI executable ("MZ", then the PE header's subsystem 2).
cross_build() {
  cmake -S "$1" -B "$1/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$work/windows" -DDREMIN_HOST_PREFIX="$work/host" \
    -DCMAKE_TOOLCHAIN_FILE="$work/windows/lib/cmake/Dremin/mingw-w64.cmake" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
  cmake --build "$1/build" -j"${JOBS:-2}"
  /usr/bin/python3 - "$1/build/$2" <<'PY'
import struct, sys
image = open(sys.argv[1], "rb").read()
assert image[:2] == b"MZ", "not an executable image"
pe = struct.unpack_from("<I", image, 0x3C)[0]
assert image[pe:pe + 4] == b"PE\0\0", "no PE header"
subsystem = struct.unpack_from("<H", image, pe + 24 + 68)[0]
assert subsystem == 2, f"subsystem {subsystem}, not a GUI program"
print(f"{sys.argv[1]}: a Windows GUI executable of {len(image)} bytes")
PY
}

# The application's sources only, outside this repository.
cp -r "$source" "$work/notes"
cross_build "$work/notes" notes.exe
# A new app as the installed command writes it, cross-built unchanged.
"$work/windows/bin/dremin-new-app" "$work/new-app" --name "New App" --identifier com.example.new-app \
  >/dev/null
cross_build "$work/new-app" new-app.exe
