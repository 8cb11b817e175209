#!/usr/bin/env bash
# Shell drawing benchmark on the off-screen OpenGL device: one frame of 1600 small shells drawn in
# immediate mode, through client arrays and from buffer objects, in milliseconds per frame, and how many
# GL vertex buffers the buffer objects take (small shells share pool buffers, so the count stays at one
# or two however many shells there are).
# Builds nothing: build the release tools first (./scripts/run.sh, or the release configuration with
# CMAKE_RUNTIME_OUTPUT_DIRECTORY=$PWD/build/bin).
# Usage: scripts/bench-gl-shells.sh
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."

bench="$PWD/build/bin/telvora-gl-shell-bench"
if [[ ! -x "$bench" ]]; then
  echo "bench-gl-shells: $bench not found; build the release configuration first (./scripts/run.sh)" >&2
  exit 1
fi
exec "$bench"
