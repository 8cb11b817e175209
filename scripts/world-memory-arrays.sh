#!/usr/bin/env bash
# Renders a world whose Script makes 2,000 Arrays every frame that hold themselves (a[0] = a), and its twin
# that stores a number instead, and prints the peak memory of each and their ratio. The loops are freed
# by the script engine's collection of Array loops, so the two peaks should stay within a few percent of
# each other instead of growing with the frames. TOOL may be any build of telvora-render, to compare builds.
#   scripts/world-memory-arrays.sh [TOOL] [FRAMES]   (default build/bin/telvora-render, 400 frames)
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
tool="${1:-build/bin/telvora-render}"
frames="${2:-400}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# $1: the world file; $2: what each new Array a stores.
write_world() {
  cat > "$1" <<EOF
#VRML V2.0 utf8
DEF Clock TimeSensor { loop TRUE cycleInterval 1 }
DEF Maker Script {
  eventIn SFTime tick
  url "vrmlscript: function tick(t) { for (i = 0; i < 2000; i++) { var a = new Array(); a[0] = $2; } }"
}
ROUTE Clock.time TO Maker.tick
Shape { geometry Box {} }
EOF
}

# $1: the world file; prints the peak resident size in kB.
measure() {
  if ! /usr/bin/time -v "$tool" "$1" --out "$work/frame.jpg" --frames "$frames" > "$work/out.txt" 2> "$work/time.txt"; then
    echo "$1: telvora-render failed" >&2
    cat "$work/out.txt" >&2
    exit 1
  fi
  grep "Maximum resident set size" "$work/time.txt" | awk '{ print $NF }'
}

write_world "$work/cyclic.wrl" "a"
write_world "$work/acyclic.wrl" "i"
cyclic=$(measure "$work/cyclic.wrl")
acyclic=$(measure "$work/acyclic.wrl")
echo "frames: $frames"
echo "Arrays holding themselves: peak resident size $cyclic kB"
echo "acyclic twin:              peak resident size $acyclic kB"
awk -v c="$cyclic" -v a="$acyclic" \
  'BEGIN { r = c / a; printf "ratio: %.3f (%s)\n", r, r <= 1.10 ? "within 10 % of the twin" : "more than 10 % above the twin" }'
