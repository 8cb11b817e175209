#!/usr/bin/env bash
# Frame benchmark of telvora-render at 512x384 on both back ends (Direct3D 9, --device 6, then OpenGL,
# --device 2), side by side in one run, each engine frame beside the raw off-screen Mesa anchor
# (telvora-osmesa-anchor-bench: no engine, one buffer-object draw and the read-back of the same triangles,
# lit the same way):
# - the same 80k triangles as one smooth grid, sixteen smooth tiles, one faceted grid and sixteen faceted
#   tiles (creaseAngle 0, the VRML default), the slowest over the fastest, and the anchor's faceted over
#   smooth;
# - a 2k-triangle grid (faceted, as the world asks) and its ratio to the faceted anchor;
# - a 30k-triangle grid smooth, faceted and textured (a PixelTexture, default mapping), each against the
#   anchor drawing it the same way;
# - 10^4 particles (camera-facing quads of a Particles node) against a static shell of as many quads, the
#   same size, colour and spread, both over frames 4..N: the particles are born in the node's second step
#   (the third frame), which builds their buffer and has the rasteriser compile their state.
# Every other world's line gives the means over frames 3..N of render, read-back and encode milliseconds:
# the first frame builds shells and buffers, and on Direct3D 9 a faceted shell drawn first from its vertex
# records gets its buffer of face records in the second (scripts/bench-first-frame.sh measures the first
# frames alone); the anchor's means are over its frames 2..N, its buffers made before its first. Each
# world runs ROUNDS times, the worlds of a comparison taking turns, and the run with the lowest total is
# shown: on a busy machine the best run is the one least disturbed by others.
# Usage: scripts/bench-render.sh [FRAMES] [ROUNDS] (defaults 30 and 3). Builds the release tools into
# build/release, unless TELVORA_RENDER and TELVORA_ANCHOR name them. TELVORA_DEVICE (6 or 2) measures one
# back end only.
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
scripts/grid-world.sh "$work/smooth-30k.wrl" 122 123 1 3.14
scripts/grid-world.sh "$work/textured-30k.wrl" 122 123 1 0 textured
# 10^4 particles that stay where they are born, on a sphere of radius 1 before the viewer, and a static
# shell of 10^4 quads of the same size and colour spread over the sphere the same way (fixed seed).
cat > "$work/particles-10k.wrl" <<'WORLD'
#VRML V2.0 utf8
Viewpoint { position 0 0 2.6 }
Shape { geometry Particles {
  emitterPosition 0 0 0 maxParticles 10000 creationRate 1e9 maxLifeTime 1e6 emitterRadius 1 emitterSpread 1 emitVelocity 0 0 0
  emitVelocityVariation 0 gravity 0 0 0 particleRadius 0.02 emitColor 1 0.5 0.2 fadeRate 0 } }
WORLD
awk 'BEGIN {
    srand(1)
    print "#VRML V2.0 utf8"
    print "Viewpoint { position 0 0 2.6 }"
    print "Shape { geometry IndexedFaceSet {"
    print "  colorPerVertex FALSE color Color { color [1 0.5 0.2] }"
    printf "  coord Coordinate { point ["
    for (q = 0; q < 10000; ++q) {
        theta = 2 * 3.14159265 * rand(); phi = 3.14159265 * rand()
        x = sin(phi) * cos(theta); y = cos(phi); z = sin(phi) * sin(theta)
        printf " %.4f %.4f %.4f, %.4f %.4f %.4f, %.4f %.4f %.4f, %.4f %.4f %.4f,\n", x - 0.02, y - 0.02, z,
            x + 0.02, y - 0.02, z, x + 0.02, y + 0.02, z, x - 0.02, y + 0.02, z
    }
    print "  ] }"
    printf "  coordIndex ["
    for (q = 0; q < 10000; ++q)
        printf " %d %d %d %d -1\n", 4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 3
    print "  ] colorIndex ["
    for (q = 0; q < 10000; ++q)
        printf " 0"
    print "  ]"
    print "} }"
}' > "$work/quads-10k.wrl"

# Appends "NAME: render R ms, read-back B ms, encode E ms, total T ms" from the frames FIRST..N (default 3)
# of one run: NAME [FIRST].
measure() {
    "$tool" "$work/$1.wrl" --out "$work/$1.jpg" --size 512x384 --frames "$frames" --step 0.04 --device "$device" \
        > "$work/$1.txt"
    awk -F'[ ,]+' -v name="$1" -v first="${2:-3}" \
        '/^frame/ && NR >= first { render += $4; readback += $7; encode += $10; n++ }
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

# Prints the best run of the world NAME beside the best of the anchor run ANCHOR and their ratio.
versus() {
    best "$1" | tee "$work/engine.txt"
    bestAnchor "$2" | tee "$work/anchor.txt"
    engine=$(awk '{ print $(NF - 1) }' "$work/engine.txt")
    raw=$(awk '{ for (i = 1; i <= NF; ++i) if ($i == "ms") print $(i - 1) }' "$work/anchor.txt")
    awk -v e="$engine" -v r="$raw" -v name="$1" 'BEGIN { printf "%s / anchor (render + read-back): %.2f\n", name, e / r }'
}

for device in ${TELVORA_DEVICE:-6 2}; do
: > "$work/runs.txt"
echo "==== --device $device ($([[ $device == 6 ]] && echo Direct3D 9 || echo OpenGL))"
echo "== 80k triangles, 512x384, means of frames 3..$frames, best of $rounds runs"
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
versus grid-2k anchor-2k

echo "== 30k triangles smooth, faceted and textured beside the raw anchor, 512x384, best of $rounds runs"
for ((round = 0; round < rounds; ++round)); do
    measure smooth-30k
    anchorRun anchor-smooth-30k 122 123
    measure grid-30k
    anchorRun anchor-faceted-30k 122 123 faceted
    measure textured-30k
    anchorRun anchor-textured-30k 122 123 textured
done
versus smooth-30k anchor-smooth-30k
versus grid-30k anchor-faceted-30k
versus textured-30k anchor-textured-30k

echo "== 10^4 particles beside a static shell of as many quads, 512x384, means of frames 4..$frames, best of $rounds runs"
for ((round = 0; round < rounds; ++round)); do
    measure particles-10k 4
    measure quads-10k 4
done
best particles-10k quads-10k | tee "$work/particles.txt"
awk 'NR == 1 { p = $(NF - 1) } NR == 2 { s = $(NF - 1) }
     END { printf "particles / static shell (render + read-back): %.2f\n", p / s }' "$work/particles.txt"
done
