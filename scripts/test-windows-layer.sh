#!/usr/bin/env bash
# Builds the Windows layer's plain Win32 code and its tests with MinGW-w64
# into build-win/ and runs them with ctest under Wine, against the registry of
# a throwaway Wine prefix. Installs nothing: scripts/install-deps.sh brings
# wine, wine64 and the MinGW-w64 compiler. Extra arguments go to ctest.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

say() { printf '==> %s\n' "$*"; }

for tool in wine wineserver x86_64-w64-mingw32-g++-posix; do
    command -v "$tool" >/dev/null || { say "error: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done

tmp=$(mktemp -d)
export WINEPREFIX=$tmp/prefix
export WINEDEBUG=-all
# No .NET or Gecko installers, no menu entries in the caller's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# No windows: nothing here needs a display.
unset DISPLAY WAYLAND_DISPLAY

cleanup() {
    local status=$?
    set +e
    # Only this prefix's server, and everything still running in it.
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    rm -rf "$tmp"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

say "Wine prefix in $WINEPREFIX"
# A server that stays up between the tests: otherwise each test's exit waits
# about three seconds for the server to let go of its output.
mkdir "$WINEPREFIX"
wineserver -p
wine wineboot --init >"$tmp/wineboot.log" 2>&1 || { cat "$tmp/wineboot.log" >&2; exit 1; }

say "Configuring build-win/"
cmake -S platform-tests/win -B build-win -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake"
say "Building"
cmake --build build-win -j2

say "Running tests under Wine"
ctest --test-dir build-win --output-on-failure --no-tests=error "$@"
