#!/usr/bin/env bash
# Renders the render fixtures (tests/data/render) and five corpus worlds with telvora-render at 512x384,
# 3 frames, into OUT/<name>.jpg. Two builds' frames compare with `cmp` (scripts/render-frames.sh A; ...;
# diff -r A B); two runs of one build give equal bytes.
# Usage (from the project root): scripts/render-frames.sh OUT
# TELVORA_RENDER names another telvora-render (default build/bin/telvora-render).
set -u
. "$(dirname "$0")/usage.sh"
[ $# -eq 1 ] || usage_refuse "takes one argument, OUT"
root=$(cd "$(dirname "$0")/.." && pwd)
render=${TELVORA_RENDER:-build/bin/telvora-render}
[ -x "$render" ] || { echo "no $render: build the release configuration first" >&2; exit 2; }
corpus=$root/../shared/corpus
worlds=(
  "$root/tests/data/render/ifs_lit.wrl"
  "$root/tests/data/render/primitives_textured.wrl"
  "$root/tests/data/render/ifs_grid.wrl"
  "$corpus/xj3d/parsetest/Appearance/ifs-defaulttexmap.wrl"
  "$corpus/xj3d/parsetest/Appearance/app-02-material.wrl"
  "$corpus/xj3d/parsetest/Appearance/textured-cylinder.wrl"
  "$corpus/xj3d/parsetest/proto/coloured_boxes.wrl"
  "$corpus/openvrml/models/bounce.wrl"
)
mkdir -p "$1"
for world in "${worlds[@]}"; do
  name=$(basename "$world" .wrl)
  if [ ! -f "$world" ]; then echo "missing $world"; continue; fi
  timeout 120 "$render" "$world" --out "$1/$name.jpg" --size 512x384 --frames 3 > "$1/$name.log" 2>&1
  echo "$? $name"
done
