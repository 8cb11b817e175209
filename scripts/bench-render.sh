#!/usr/bin/env bash
# Frame benchmark of telvora-render at 512x384, side by side in one run:
# - the same 80k triangles as one smooth grid, sixteen smooth tiles, one faceted grid and sixteen faceted
#   tiles (creaseAngle 0, the VRML default), and the slowest over the fastest;
# - the raw off-screen Mesa anchor (no engine: one buffer-object draw and the read-back of the same
#   triangles, lit the same way) drawing the 80k grid smooth and faceted, and their ratio;
# - a 2k-triangle grid (faceted, the VRML default) beside the faceted anchor, and their ratio;
# - a 30k-triangle grid.
# Every world's line gives the means over frames 2..N of render, read-back and encode milliseconds (the
# first frame builds shells and buffers; scripts/bench-first-frame.sh measures it alone). Each world runs
# ROUNDS times, the worlds of a comparison taking turns, and the run with the lowest total is shown: on a
# busy machine the best run is the one least disturbed by others.
# Usage: scripts/bench-render.sh [FRAMES] [ROUNDS] (defaults 30 and 3). Builds the release tools into
# build/release, unless TELVORA_RENDER and TELVORA_ANCHOR name them. TELVORA_DEVICE=6 renders the worlds on
# Direct3D 9 (telvora-render --device), 2 or unset on OpenGL.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
frames="${1:-30}"
rounds="${2:-3}"
if [[ -n "${TELVORA_RENDER:-}" && -n "${TELVORA_ANCHOR:-}" ]]; then
    tool="$TELVORA_RENDER"
    anchor="$TELVORA_ANCHOR"
else
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build/release -j3 --target telvora-render telvora-osmesa-anchor-bench >/dev/null
    tool="$(find build/release build/bin -name telvora-render -type f -perm -u+x 2>/dev/null | head -n 1)"
    anchor="$(find build/release build/bin -name telvora-osmesa-anchor-bench -type f -perm -u+x 2>/dev/null | head -n 1)"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

scripts/grid-world.sh "$work/smooth-grid-80k.wrl" 200 200 1 3.14
scripts/grid-world.sh "$work/smooth-tiles-80k.wrl" 200 200 4 3.14
scripts/grid-world.sh "$work/faceted-grid-80k.wrl" 200 200 1 0
scripts/grid-world.sh "$work/faceted-tiles-80k.wrl" 200 200 4 0
scripts/grid-world.sh "$work/grid-2k.wrl" 32 32
scripts/grid-world.sh "$work/grid-30k.wrl" 122 123

# Appends "NAME: render R ms, read-back B ms, encode E ms, total T ms" from the frames 2..N of one run.
measure() {
    "$tool" "$work/$1.wrl" --out "$work/$1.jpg" --size 512x384 --frames "$frames" \
        ${TELVORA_DEVICE:+--device "$TELVORA_DEVICE"} > "$work/$1.txt"
    awk -F'[ ,]+' -v name="$1" 'NR > 1 { render += $4; readback += $7; encode += $10; n++ }
        END { printf "%-18s render %7.2f ms, read-back %5.2f ms, encode %5.2f ms, total %7.2f ms\n", name ":",
              render / n, readback / n, encode / n, (render + readback) / n }' "$work/$1.txt" >> "$work/runs.txt"
}
# Appends "NAME: anchor ..." from one run of the anchor: NAME COLUMNS ROWS [faceted].
anchorRun() {
    "$anchor" "$2" "$3" "$frames" 512x384 ${4:-} | awk -v name="$1" '{ print name ":", $0 }' >> "$work/runs.txt"
}
# The best anchor run of NAME, without its name.
bestAnchor() {
    awk -v name="$1:" '$1 == name { for (i = 2; i <= NF; ++i) if ($i == "ms") { t = $(i - 1) + 0; break }
            if (line == "" || t < min) { min = t; line = $0 } }
        END { sub(/^[^ ]+ /, "", line); print line }' "$work/runs.txt"
}
# The best run of each name in runs.txt, in the order given.
best() {
    for name in "$@"; do
        awk -v name="$name:" '$1 == name { t = $(NF - 1) + 0; if (line == "" || t < min) { min = t; line = $0 } }
            END { print line }' "$work/runs.txt"
    done
}

echo "== 80k triangles, 512x384, means of frames 2..$frames, best of $rounds runs"
worlds80k=(smooth-grid-80k smooth-tiles-80k faceted-grid-80k faceted-tiles-80k)
for ((round = 0; round < rounds; ++round)); do
    for name in "${worlds80k[@]}"; do measure "$name"; done
    anchorRun anchor-smooth-80k 200 200
    anchorRun anchor-faceted-80k 200 200 faceted
done
best "${worlds80k[@]}" | tee "$work/80k.txt"
awk '{ t = $(NF - 1); if (min == "" || t < min) min = t; if (t > max) max = t }
     END { printf "slowest / fastest (render + read-back): %.2f\n", max / min }' "$work/80k.txt"
# The same spread drawn by the raw anchor: what the rasteriser itself makes of three vertices per triangle.
bestAnchor anchor-smooth-80k | tee "$work/anchor-smooth.txt"
bestAnchor anchor-faceted-80k | tee "$work/anchor-faceted.txt"
smooth=$(awk '{ for (i = 1; i <= NF; ++i) if ($i == "ms") print $(i - 1) }' "$work/anchor-smooth.txt")
facetedRaw=$(awk '{ for (i = 1; i <= NF; ++i) if ($i == "ms") print $(i - 1) }' "$work/anchor-faceted.txt")
awk -v f="$facetedRaw" -v s="$smooth" 'BEGIN { printf "anchor faceted / smooth: %.2f\n", f / s }'

echo "== 2k triangles (faceted, as the world asks) beside the raw anchor, 512x384, best of $rounds runs"
for ((round = 0; round < rounds; ++round)); do
    measure grid-2k
    anchorRun anchor-2k 32 32 faceted
done
best grid-2k | tee "$work/2k.txt"
bestAnchor anchor-2k | tee "$work/anchor.txt"
engine=$(awk '{ print $(NF - 1) }' "$work/2k.txt")
raw=$(awk '{ for (i = 1; i <= NF; ++i) if ($i == "ms") print $(i - 1) }' "$work/anchor.txt")
awk -v e="$engine" -v r="$raw" 'BEGIN { printf "engine / anchor (render + read-back): %.2f\n", e / r }'

echo "== 30k triangles, 512x384, best of $rounds runs"
for ((round = 0; round < rounds; ++round)); do measure grid-30k; done
best grid-30k
