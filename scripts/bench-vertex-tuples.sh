#!/usr/bin/env bash
# Indexed shell builder benchmark: vertex tuple lookups and crease-angle grouping per corner over growing
# grids, tuple lookups of 10^4 to 10^6 faces on the same three positions (a normal a face), and crease-angle
# grouping of fans whose faces all meet at one coordinate.
# Every figure should stay flat as the input grows. Builds the release tool into build/release.
# Usage: scripts/bench-vertex-tuples.sh
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j3 --target telvora-vertex-tuple-bench >/dev/null
bench="$(find build/release -name telvora-vertex-tuple-bench -type f -perm -u+x | head -n 1)"
"$bench"
