#!/usr/bin/env bash
# Peak memory of hostile worlds next to a box world's: writes each world into a temporary folder, renders it
# with telvora-render (three frames of 320x240: scripts and Inlines come in after the first) under
# /usr/bin/time -v and prints one row per world: its size, how the render ended (its exit status, or
# "stopped" at the time limit), the wall time, the peak resident set and the first message line it printed.
# Figures only: nothing is asserted.
#   scripts/bench-world-memory.sh [TOOL] [WORLD...]
# TOOL defaults to build/bin/telvora-render (built by scripts/run.sh) or $TELVORA_RENDER; WORLDs pick rows by
# name (default all). A render is stopped after $BENCH_WORLD_SECONDS seconds (60), so a world that never
# draws shows its peak up to then.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
tool="${1:-${TELVORA_RENDER:-build/bin/telvora-render}}"
shift || true
seconds="${BENCH_WORLD_SECONDS:-60}"
if [[ ! -x "$tool" ]]; then
  echo "$(basename "$0" .sh): no $tool; build the release tree first" >&2
  exit 2
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head='#VRML V2.0 utf8\nViewpoint { position 0 0 6 }\n'

# Prints "word " n times.
repeat() { (yes "$1" || true) | head -n "$2" | tr '\n' ' '; }

# The worlds, each a file in $work named after its row.
write_worlds() {
  printf "$head"'Shape { appearance Appearance { material Material { } } geometry Box { } }\n' > "$work/box.wrl"
  printf "$head"'Shape { appearance Appearance { texture CompositeTexture3D { pixelWidth 16384 pixelHeight 16384 } }
  geometry Box { } }\n' > "$work/composite-16384.wrl"
  {
    printf "$head"
    for ((i = 0; i < 40; i++)); do
      printf 'Transform { translation %d 0 0 children Shape { appearance Appearance {
  texture CompositeTexture3D { pixelWidth 2048 pixelHeight 2048 } } geometry Box { } } }\n' "$i"
    done
  } > "$work/composite-40x2048.wrl"
  {
    printf "$head"
    for ((i = 0; i < 32000; i++)); do
      printf 'Shape{geometry Text{string "w%04d"}}\n' $((i % 10000))
    done
  } > "$work/text-32k.wrl"
  {
    printf "$head"'Shape { geometry Text { string "'
    (yes abcdefghij || true) | head -n 100000 | tr -d '\n'
    printf '" } }\n'
  } | gzip -9 > "$work/text-1m.wrl.gz"
  {
    printf "$head"'GroupRenderToTexture {\n  outputTexture [\n'
    for ((i = 0; i < 3; i++)); do
      printf '    CompositeTexture3D { pixelWidth 65535 pixelHeight 65535 }\n'
    done
    printf '  ]\n  children Shape { geometry Box { } }\n}\nShape { geometry Box { } }\n'
  } > "$work/render-3x65535.wrl"
  printf "$head"'Shape { appearance Appearance { texture ProceduralTexture { pixelWidth 16384 pixelHeight 16384 } }
  geometry Box { } }\n' > "$work/procedural-16384.wrl"
  printf "$head"'Shape { geometry Box { } }\nTransform { scale .5 .5 .5 children [\n%s] }\n' \
    "$(repeat 'Inline { url "inline-self.wrl" }' 10)" > "$work/inline-self.wrl"
  {
    printf "$head"'DEF G0 Shape { geometry Box { size .01 .01 .01 } }\n'
    for ((i = 1; i <= 60; i++)); do
      printf 'DEF G%d Group { children [ USE G%d USE G%d ] }\n' "$i" $((i - 1)) $((i - 1))
    done
  } > "$work/use-2pow60.wrl"
  {
    printf "$head"'Shape { geometry ElevationGrid { xDimension 3163 zDimension 3162 height [\n'
    repeat 0 $((3163 * 3162))
    printf '] } }\n'
  } | gzip -9 > "$work/elevation-1e7.wrl.gz"
  {
    printf "$head"'BspGroup { children [\n'
    for ((i = 0; i < 100000; i++)); do
      printf 'Transform { translation %d 0 0 children Shape { geometry Box { } } }\n' "$i"
    done
    printf '] }\n'
  } > "$work/bsp-1e5.wrl"
  {
    printf "$head"'Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n'
    printf 'coordIndex ['
    repeat '0 1 2 -1' 1000000
    printf '] } }\n'
  } | gzip -9 > "$work/faces-1e6.wrl.gz"
  {
    printf "$head"'Shape { geometry Extrusion {\n  spine ['
    for ((i = 0; i < 16000; i++)); do printf '0 %d 0,' "$i"; done
    printf ']\n  crossSection ['
    awk 'BEGIN { for (i = 0; i <= 200; i++) printf "%.4f %.4f,", cos(i * 6.2831853 / 200), sin(i * 6.2831853 / 200) }'
    printf ']\n} }\n'
  } > "$work/extrusion-16000x201.wrl"
  printf "$head"'Script { url "javascript:
  function initialize() { Browser.setOption(\x27primitiveTessellation\x27, \x275000000\x27); }" }
Shape { geometry Circle { } }\n' > "$work/tessellation-5e6.wrl"
  printf "$head"'Script { url "javascript:
  function initialize() { var s = \x27x\x27; while (true) s = s + s; }" }
Shape { geometry Box { } }\n' > "$work/script-string.wrl"
  cp tests/data/vrml/proto-levels-7.wrl "$work/proto-levels-7.wrl"
}

# The first message line a render printed; a line ending in ':' takes the next one with it.
first_message() {
  grep -v -E '^frame [0-9]+:' "$1" | head -n 2 |
    awk 'NR == 1 { line = $0 } NR == 2 && line ~ /:$/ { line = line " " $0 } END { print line }' | cut -c1-160
}

write_worlds
rows=("$@")
if ((${#rows[@]} == 0)); then
  rows=(box composite-16384 composite-40x2048 text-32k text-1m render-3x65535 procedural-16384 inline-self use-2pow60 elevation-1e7
    bsp-1e5 faces-1e6 extrusion-16000x201 tessellation-5e6 script-string proto-levels-7)
fi
printf '%-22s %9s %-14s %9s %9s  %s\n' world bytes ended seconds "peak MB" "first message"
for row in "${rows[@]}"; do
  world="$(ls "$work/$row".wrl* 2>/dev/null | head -n 1)"
  if [[ -z "$world" ]]; then
    echo "$(basename "$0" .sh): no world $row" >&2
    exit 2
  fi
  set +e
  /usr/bin/time -v -o "$work/time.txt" timeout -k 5 "$seconds" \
    "$tool" "$world" --out "$work/frame.jpg" --size 320x240 --frames 3 > "$work/out.txt" 2>&1
  status=$?
  set -e
  ended="status $status"
  ((status == 124 || status == 137)) && ended="stopped"
  peak=$(awk '/Maximum resident set size/ { printf "%.0f", $NF / 1024 }' "$work/time.txt")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0
    for (i = 1; i <= n; i++) s = s * 60 + t[i]; printf "%.1f", s }' "$work/time.txt")
  printf '%-22s %9s %-14s %9s %9s  %s\n' "$row" "$(stat -c %s "$world")" "$ended" "$wall" "$peak" \
    "$(first_message "$work/out.txt")"
done
