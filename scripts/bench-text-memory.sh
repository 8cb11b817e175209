#!/usr/bin/env bash
# Peak memory of Text worlds next to a box world's: 32,000 Shapes each with `Text { string "wNNNN" }` (about
# 1.2 MB), and one Text whose string holds 10^6 characters (about 2 KB as gzip). Prints, per world, its size,
# the first frame line, the Text messages, the wall time and the peak resident set; figures only.
#   scripts/bench-text-memory.sh [TOOL]   (default build/bin/telvora-render, built by scripts/run.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
tool="${1:-${TELVORA_RENDER:-build/bin/telvora-render}}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

printf '#VRML V2.0 utf8\nShape { appearance Appearance { material Material { } } geometry Box { } }\n' > "$work/box.wrl"
{
  printf '#VRML V2.0 utf8\n'
  for ((i = 0; i < 32000; i++)); do
    printf 'Shape{geometry Text{string "w%04d"}}\n' $((i % 10000))
  done
} > "$work/text-32k.wrl"
{
  printf '#VRML V2.0 utf8\nShape { geometry Text { string "'
  (yes abcdefghij || true) | head -n 100000 | tr -d '\n'
  printf '" } }\n'
} | gzip -9 > "$work/text-1m.wrl.gz"

for world in box.wrl text-32k.wrl text-1m.wrl.gz; do
  echo "== $world: $(stat -c %s "$work/$world") bytes"
  set +e
  /usr/bin/time -v "$tool" "$work/$world" --out "$work/frame.jpg" --size 320x240 > "$work/out.txt" 2> "$work/time.txt"
  status=$?
  set -e
  echo "exit status: $status"
  grep -m1 "^frame " "$work/out.txt" || echo "no frame"
  grep -h "Text at line" "$work/out.txt" "$work/time.txt" | head -n 3 || true
  grep -E "Maximum resident set size|Elapsed \(wall clock\)" "$work/time.txt" | sed 's/^[[:space:]]*//'
done
