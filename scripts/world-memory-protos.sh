#!/usr/bin/env bash
# Renders a world whose PROTO instances would copy without bound: seven levels of PROTOs, each a Transform
# with ten instances of the level below (tests/data/vrml/proto-levels-7.wrl, about 1.5 KB, some ten million
# nodes once expanded), and prints how the render ended, its frame line, its time and its peak memory.
# Reading does not expand instances (scripts/world-memory.sh measures reading); the first frame does, and
# the expansions stop where the walk passes its bound of shape instances (Browser.maxShapeInstances), or at
# the world's memory limit (`Browser.memoryLimit`, 160 MiB by default), each with one message.
#   scripts/world-memory-protos.sh [TOOL]   (default build/bin/telvora-render, built by scripts/run.sh)
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
tool="${1:-build/bin/telvora-render}"
world=tests/data/vrml/proto-levels-7.wrl
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "world: $(stat -c %s "$world") bytes, 7 levels of 10 instances"
set +e
/usr/bin/time -v "$tool" "$world" --out "$work/frame.jpg" > "$work/out.txt" 2> "$work/time.txt"
status=$?
set -e
echo "exit status: $status"
grep -m1 -E "memory limit|shape instances" "$work/out.txt" "$work/time.txt" | sed 's/^[^:]*://' ||
    echo "no memory limit or shape bound message"
grep -m1 "^frame " "$work/out.txt" || echo "no frame"
[ -s "$work/frame.jpg" ] && echo "frame written: $(stat -c %s "$work/frame.jpg") bytes" || echo "no frame written"
grep -E "Maximum resident set size|Elapsed \(wall clock\)" "$work/time.txt" | sed 's/^[[:space:]]*//'
