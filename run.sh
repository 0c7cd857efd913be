#!/usr/bin/env bash
# Sets up what is missing, builds the optimised configuration and runs the main job.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$top"
bash scripts/setup-deps.sh
bash scripts/build.sh release
# The game runs from its root folder: the sample root holds the scripts and their pack.
cd data/game
# The game opens a window: without a display server it gets a private one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a ../../build/bin/game "$@"
fi
exec ../../build/bin/game "$@"
