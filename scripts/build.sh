#!/usr/bin/env bash
# Configures and builds one configuration: "release" (optimised, asserts on) in build/,
# or "asan" (address and undefined-behaviour sanitizers) in build/asan/.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
config=${1:-release}
case "$config" in
    release) dir="$top/build"; flags=(-DENGINE_SANITIZE=OFF) ;;
    asan) dir="$top/build/asan"; flags=(-DENGINE_SANITIZE=ON -DENGINE_BUILD_BENCH=OFF) ;;
    *) echo "usage: $0 [release|asan]" >&2; exit 2 ;;
esac
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$top" -B "$dir" -G Ninja "${flags[@]}"
fi
cmake --build "$dir"
