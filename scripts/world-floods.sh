#!/usr/bin/env bash
# Renders small worlds that used to flood or swell, each with telvora-render, and prints per world its peak
# memory next to a box world's, the number of message lines it printed and its first message: a Script
# doubling a string until the string limit stops it, a Script copying a long string into an Array without
# end, a Script growing an Array without end, a Script writing NaN into a Transform, and an ImageTexture
# whose TIFF does not decode. Each should print a few lines, not one a pass or a frame. TOOL may be any
# build of telvora-render, to compare builds.
#   scripts/world-floods.sh [TOOL] [FRAMES]   (default build/bin/telvora-render, 25 frames)
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
tool="${1:-build/bin/telvora-render}"
frames="${2:-25}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# $1: the world's name; $2: its body after the header.
write_world() {
  printf '#VRML V2.0 utf8\nViewpoint { position 0 0 6 }\n%s\n' "$2" > "$work/$1.wrl"
}

write_world box 'Shape { geometry Box { } }'
write_world string-doubling 'DEF Grow Script {
  url "vrmlscript: function initialize() { s = '"'x'"'; while (true) s = s + s; }"
}
Shape { geometry Box { } }'
write_world string-copies 'DEF Copy Script {
  url "vrmlscript: function initialize() { s = '"'abcdefgh'"'; for (i = 0; i < 20; i++) s = s + s;
    m = new MFString(s); a = new Array(); i = 0; while (true) { a[i] = m[0]; i++; } }"
}
Shape { geometry Box { } }'
write_world array-growth 'DEF Grow Script {
  url "vrmlscript: function initialize() { a = new Array(); i = 0; while (true) { a[i] = i; i++; } }"
}
Shape { geometry Box { } }'
write_world nan-write 'DEF T Transform { children Shape { geometry Box { } } }
DEF S Script {
  eventOut SFVec3f out
  url "vrmlscript: function initialize() { out = new SFVec3f(0 / 0, 0, 0); }"
}
ROUTE S.out TO T.set_translation'
printf 'II*\0\010\0\0\0\377\377 garbage' > "$work/broken.tif"
write_world bad-tiff 'Shape { appearance Appearance { texture ImageTexture { url "broken.tif" } } geometry Box { } }'

printf '%-16s %12s %8s  %s\n' world "peak kB" lines "first message"
for world in box string-doubling string-copies array-growth nan-write bad-tiff; do
  /usr/bin/time -v "$tool" "$work/$world.wrl" --out "$work/frame.jpg" --frames "$frames" > "$work/out.txt" \
    2> "$work/time.txt" || true
  peak=$(grep "Maximum resident set size" "$work/time.txt" | awk '{ print $NF }')
  lines=$(grep -cv '^frame ' "$work/out.txt" || true)
  first=$(grep -v '^frame ' "$work/out.txt" | head -n 1 | cut -c1-90 || true)
  printf '%-16s %12s %8s  %s\n' "$world" "$peak" "$lines" "$first"
done
