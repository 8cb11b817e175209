#!/usr/bin/env bash
# Node search and time-driven list benchmark: find-all, delete and loop search per node over layered graphs
# whose paths multiply from layer to layer, cycle release per node of a ring, and add, tick and remove per
# object for lists of growing size.
# Every figure should stay flat as the input grows. Builds the release tool into build/release.
# Usage: scripts/bench-search.sh
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j3 --target telvora-search-bench >/dev/null
bench="$(find build/release -name telvora-search-bench -type f -perm -u+x | head -n 1)"
"$bench"
