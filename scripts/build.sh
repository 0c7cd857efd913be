#!/usr/bin/env bash
# Configures and builds one configuration: "release" (optimised, asserts on) in build/, or "asan"
# in build/asan/: address and undefined-behaviour sanitizers for every test, and with clang the
# libraries the fuzz targets link also carry libFuzzer's coverage, so the same build links them
# (one sanitizer build of the libraries instead of two). Without clang, g++ and no fuzz targets.
# "win64" cross-compiles the Direct3D back ends and their device tests with mingw-w64 into
# build/win64/ (bin/D3DDeviceTests.exe, run under Wine by test.sh).
#   scripts/build.sh [release|asan|win64] [TARGET...]
# Without targets everything is built (tests, fuzz replays, benchmarks); with targets only those
# and what they need, e.g. "main_job" (what ./run.sh runs) or "benchmarks".
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
config=${1:-release}
targets=("${@:2}")
case "$config" in
    release) dir="$top/build"; flags=(-DENGINE_SANITIZE=OFF) ;;
    asan)
        dir="$top/build/asan"; flags=(-DENGINE_SANITIZE=ON -DENGINE_BUILD_BENCH=OFF)
        if command -v clang++ >/dev/null; then
            flags+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DENGINE_FUZZ=ON)
        fi ;;
    win64) dir="$top/build/win64"; flags=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release) ;;
    *) echo "usage: $0 [release|asan|win64] [TARGET...]" >&2; exit 2 ;;
esac
# A compiler cache keyed on paths relative to the checkout, so another clone of the same code
# (CI after a session, a second work tree) reuses what was compiled here.
if command -v ccache >/dev/null; then
    launcher="/usr/bin/env;CCACHE_BASEDIR=$top;CCACHE_NOHASHDIR=true;ccache"
    flags+=("-DCMAKE_C_COMPILER_LAUNCHER=$launcher" "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher")
fi
# A folder configured with other options (another compiler, say) is configured afresh: CMake
# keeps the compiler it first found, whatever the command line says later.
stamp="$dir/engine-config.txt"
if [ -f "$dir/build.ninja" ] && [ "$(cat "$stamp" 2>/dev/null)" != "${flags[*]}" ]; then
    echo "build.sh: options of $dir changed, configuring it afresh"
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles" "$dir/build.ninja"
fi
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$top" -B "$dir" -G Ninja "${flags[@]}"
    printf '%s' "${flags[*]}" >"$stamp"
fi
if [ "${#targets[@]}" -gt 0 ]; then
    cmake --build "$dir" --target "${targets[@]}"
else
    cmake --build "$dir"
fi
