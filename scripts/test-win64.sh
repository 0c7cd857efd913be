#!/usr/bin/env bash
# Builds the Windows device tests (build/win64, mingw-w64) and runs them under Wine on an Xvfb
# display of their own; arguments go to the test executable (e.g. --gtest_filter=...).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# A prefix of the build's own. Mono and Gecko are not needed, so Wine does not ask for them, and
# the menu builder would only write desktop entries for the prefix's programs.
export WINEPREFIX=${WINEPREFIX:-$top/build/win64/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
displayfile=$(mktemp)
prefixlog=$(mktemp)
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
xvfb=$!
prefix=
cleanup() {
    [ -z "$prefix" ] || kill "$prefix" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    rm -f "$displayfile" "$prefixlog"
}
trap cleanup EXIT
for _ in $(seq 100); do
    [ -s "$displayfile" ] && break
    sleep 0.1
done
[ -s "$displayfile" ] || { echo "test-win64: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$displayfile")"

# Making the prefix takes Wine some twenty seconds, much of them waiting, so it is made while the
# tests compile. Xvfb runs no window manager: Wine would wait about two seconds for one each time a
# managed window is hidden (every test's window), so the prefix leaves windows unmanaged.
ready="$WINEPREFIX/engine-prefix-ready"
make_prefix() {
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Each step waits for the Wine session to end, which writes the registry to the prefix's
    # files; a command started while the session ends can be killed with it.
    wineboot -i
    wineserver -w
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
    wineserver -w
    grep -q '^"Managed"="N"' "$WINEPREFIX/user.reg"
    touch "$ready"
}
if [ ! -f "$ready" ]; then
    make_prefix >"$prefixlog" 2>&1 &
    prefix=$!
fi
bash "$top/scripts/build.sh" win64
if [ -n "$prefix" ]; then
    rc=0
    wait "$prefix" || rc=$?
    prefix=
    if [ $rc -ne 0 ] || [ ! -f "$ready" ]; then
        cat "$prefixlog" >&2
        echo "test-win64: making the Wine prefix $WINEPREFIX failed" >&2
        exit 1
    fi
fi
wine "$top/build/win64/bin/D3DDeviceTests.exe" "$@"
