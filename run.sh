#!/usr/bin/env bash
# Sets up what is missing, builds what the main job needs in the optimised configuration (the
# game and the data it reads, not the tests or benchmarks) and runs it.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$top"
bash scripts/setup-deps.sh
bash scripts/build.sh release main_job
# The game runs from its root folder: the sample root holds the scripts and their pack.
cd data/game
# The game opens a window: without a display server it gets a private one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a ../../build/bin/game "$@"
fi
exec ../../build/bin/game "$@"
