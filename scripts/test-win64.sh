#!/usr/bin/env bash
# Builds the Windows device tests (build/win64, mingw-w64) and runs them under Wine on an Xvfb
# display of their own; arguments go to the test executable (e.g. --gtest_filter=...).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$top/scripts/build.sh" win64
# A prefix of the build's own; Mono and Gecko are not needed, so Wine does not ask for them.
export WINEPREFIX=${WINEPREFIX:-$top/build/win64/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
xvfb=$!
cleanup() {
    wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    rm -f "$displayfile"
}
trap cleanup EXIT
for _ in $(seq 100); do
    [ -s "$displayfile" ] && break
    sleep 0.1
done
[ -s "$displayfile" ] || { echo "test-win64: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$displayfile")"
wine "$top/build/win64/bin/D3DDeviceTests.exe" "$@"
