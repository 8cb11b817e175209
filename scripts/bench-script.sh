#!/usr/bin/env bash
# Script interpreter benchmark: time per loop pass as the loop grows (should stay flat), and the machine
# stack per nested operator and per recursive call, with the most the evaluation and call bounds let a
# script take (should stay well below a session thread's stack). Builds the release tool into build/release.
# Usage: scripts/bench-script.sh
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j3 --target telvora-script-bench >/dev/null
bench="$(find build/release -name telvora-script-bench -type f -perm -u+x | head -n 1)"
"$bench"
