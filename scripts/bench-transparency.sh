#!/usr/bin/env bash
# Transparency sort benchmark: BSP insertion and drawing of convex shells of doubling size, and the frame
# time of a static cluster. Insertion per triangle should stay flat as the size doubles (the tree's depth
# is bounded), and later frames of the static cluster should cost far less than the first.
# Builds the release tool into build/release.
# Usage: scripts/bench-transparency.sh
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j3 --target telvora-transparency-bench >/dev/null
bench="$(find build/release -name telvora-transparency-bench -type f -perm -u+x | head -n 1)"
"$bench"
