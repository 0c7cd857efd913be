#!/usr/bin/env bash
# Sets up what is missing, builds the optimised configuration and runs the main job.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$top"
bash scripts/setup-deps.sh
bash scripts/build.sh release
# The game runs from its root folder: the sample root holds the scripts and their pack.
cd data/game
exec ../../build/bin/game "$@"
