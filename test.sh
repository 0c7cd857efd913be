#!/usr/bin/env bash
# Checks the layering, sets up what is missing, builds the sanitizer configuration and runs
# every test; with clang present it also builds the libFuzzer targets and runs each for a few
# seconds.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$top"
bash scripts/check-layering.sh
bash scripts/setup-deps.sh
bash scripts/build.sh asan
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=$(nproc)
if command -v clang++ >/dev/null; then
    bash scripts/build.sh fuzz
    ctest --test-dir build/fuzz -R '^fuzz\.' --output-on-failure -j "$jobs"
fi
ctest --test-dir build/asan --output-on-failure -j "$jobs" "$@"
