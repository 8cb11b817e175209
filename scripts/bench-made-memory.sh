#!/usr/bin/env bash
# Peak memory of worlds that make much from few bytes, next to a box world's: a CompositeTexture3D of
# 16384x16384, forty of 2048x2048, a GroupRenderToTexture with three 65535x65535 outputs, a ProceduralTexture
# of 16384x16384, an ElevationGrid of 10^7 heights and an Extrusion of 16,000 spine points by 201 cross-section
# points. Prints, per world, its size, the first frame line, the memory-limit messages, the wall time and the
# peak resident set; figures only.
#   scripts/bench-made-memory.sh [TOOL]   (default build/bin/telvora-render, built by scripts/run.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
tool="${1:-${TELVORA_RENDER:-build/bin/telvora-render}}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

header='#VRML V2.0 utf8\n'
textured() { printf 'Shape { appearance Appearance { texture %s } geometry Box { } }\n' "$1"; }

printf "$header" > "$work/box.wrl"; textured 'ImageTexture { }' >> "$work/box.wrl"
printf "$header" > "$work/composite-16384.wrl"
textured 'CompositeTexture3D { pixelWidth 16384 pixelHeight 16384 }' >> "$work/composite-16384.wrl"
{
  printf "$header"
  for ((i = 0; i < 40; i++)); do
    printf 'Transform { translation %d 0 -20 children ' $((i % 8 - 4))
    textured 'CompositeTexture3D { pixelWidth 2048 pixelHeight 2048 }'
    printf '}\n'
  done
} > "$work/composite-40x2048.wrl"
{
  printf "$header"
  printf 'GroupRenderToTexture { outputTexture [\n'
  for ((i = 0; i < 3; i++)); do printf '  CompositeTexture3D { pixelWidth 65535 pixelHeight 65535 }\n'; done
  printf '] children Shape { geometry Box { } } }\n'
} > "$work/group-rtt-65535.wrl"
printf "$header" > "$work/procedural-16384.wrl"
textured 'ProceduralTexture { pixelWidth 16384 pixelHeight 16384 }' >> "$work/procedural-16384.wrl"
{
  printf "$header"
  printf 'Shape { geometry ElevationGrid { xDimension 3163 zDimension 3163 height [\n'
  (yes '0 0 0 0 0 0 0 0 0 0' || true) | head -n 1000457
  printf '] } }\n'
} | gzip -1 > "$work/elevation-1e7.wrl.gz"
{
  printf "$header"
  printf 'Shape { geometry Extrusion { spine [\n'
  for ((i = 0; i < 16000; i++)); do printf '0 %d 0\n' "$i"; done
  printf '] crossSection [\n'
  awk 'BEGIN { for (i = 0; i <= 200; i++) printf "%.4f %.4f\n", cos(i * 6.2831853 / 200), sin(i * 6.2831853 / 200) }'
  printf '] } }\n'
} > "$work/extrusion-16000x201.wrl"

for world in box.wrl composite-16384.wrl composite-40x2048.wrl group-rtt-65535.wrl procedural-16384.wrl \
             elevation-1e7.wrl.gz extrusion-16000x201.wrl; do
  echo "== $world: $(stat -c %s "$work/$world") bytes"
  set +e
  /usr/bin/time -v "$tool" "$work/$world" --out "$work/frame.jpg" --size 320x240 > "$work/out.txt" 2> "$work/time.txt"
  status=$?
  set -e
  echo "exit status: $status"
  grep -m1 "^frame " "$work/out.txt" || echo "no frame"
  grep -h "memory limit" "$work/out.txt" "$work/time.txt" | head -n 3 || true
  grep -E "Maximum resident set size|Elapsed \(wall clock\)" "$work/time.txt" | sed 's/^[[:space:]]*//'
done
