#!/usr/bin/env bash
# Checks the layering, sets up what is missing, builds the sanitizer configuration and runs every
# test (with clang present the libFuzzer targets are among them and each runs a few seconds), then
# builds the Direct3D back ends for Windows and runs their device tests under Wine.
# Prints how long each step took.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$top"

timings=()
# Runs one step and records its wall time, so a slow run shows where the time went.
step() {
    local name=$1 start=$SECONDS rc=0 took
    shift
    "$@" || rc=$?
    took=$(printf '%d:%02d' $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)))
    timings+=("$(printf '%-6s %6s%s' "$name" "$took" "$([ $rc -eq 0 ] || echo " (failed)")")")
    echo "test.sh: $name took $took"
    return $rc
}
report() {
    printf 'test.sh: time per step\n'
    printf '  %s\n' "${timings[@]}"
    printf '  %-6s %3d:%02d\n' total $((SECONDS / 60)) $((SECONDS % 60))
}
trap report EXIT

step layering bash scripts/check-layering.sh
step setup bash scripts/setup-deps.sh
step build bash scripts/build.sh asan
# The leak checker walks each thread's dynamic TLS blocks while the thread is stopped, and a block
# glibc is changing at that moment (many games ending at once, their GL driver's threads too)
# crashes the checker ("Tracer caught signal 11"). Without the __tls_get_addr interception the
# blocks are still reached from each thread's control block, which the checker scans.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Twice as many tests as processors: many wait much of their time (windows on their own display,
# timed ticks, child processes, fuzz runs bounded by the clock), so the processors stay busy.
step tests ctest --test-dir build/asan --output-on-failure -j "$(($(nproc) * 2))" "$@"
step winset bash scripts/setup-win64.sh
step win64 bash scripts/test-win64.sh
