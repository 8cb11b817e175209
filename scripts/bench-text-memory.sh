#!/usr/bin/env bash
# Peak memory of Text worlds next to a box world's: 32,000 Shapes each with `Text { string "wNNNN" }` (about
# 1.2 MB), and one Text whose string holds 10^6 characters (about 2 KB as gzip); the rows of
# scripts/bench-world-memory.sh for them. Figures only.
#   scripts/bench-text-memory.sh [TOOL]   (default build/bin/telvora-render, built by scripts/run.sh)
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
exec scripts/bench-world-memory.sh "${1:-${TELVORA_RENDER:-build/bin/telvora-render}}" box text-32k text-1m
