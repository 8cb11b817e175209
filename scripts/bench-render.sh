#!/usr/bin/env bash
# Frame benchmark of telvora-render: generates two lit worlds of about 2k and 30k triangles (one wavy
# IndexedFaceSet grid each), renders N frames of 512x384 of each and prints every frame's render, read-back
# and encode milliseconds, then their means over frames 2..N (the first frame builds shells and buffers).
# Usage: scripts/bench-render.sh [FRAMES] (default 30). Builds the release tool into build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
frames="${1:-30}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j3 --target telvora-render >/dev/null
tool="$(find build/release -name telvora-render -type f -perm -u+x | head -n 1)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# world FILE COLUMNS ROWS: a grid of COLUMNS x ROWS cells, two triangles each.
world() {
    awk -v cols="$2" -v rows="$3" 'BEGIN {
        print "#VRML V2.0 utf8"
        print "Viewpoint { position 0 0 2.6 }"
        print "DirectionalLight { direction -0.4 -0.5 -1 }"
        print "Shape {"
        print "  appearance Appearance { material Material { diffuseColor 0.8 0.55 0.25 specularColor 0.3 0.3 0.3 } }"
        print "  geometry IndexedFaceSet {"
        print "    coord Coordinate { point ["
        for (r = 0; r <= rows; ++r)
            for (c = 0; c <= cols; ++c) {
                x = -1 + 2 * c / cols; y = -1 + 2 * r / rows
                printf "      %.5f %.5f %.5f,\n", x, y, 0.08 * sin(7 * x) * cos(5 * y)
            }
        print "    ] }"
        print "    coordIndex ["
        for (r = 0; r < rows; ++r)
            for (c = 0; c < cols; ++c) {
                a = r * (cols + 1) + c; b = a + 1; d = a + cols + 1; e = d + 1
                printf "      %d %d %d -1 %d %d %d -1\n", a, b, e, a, e, d
            }
        print "    ]"
        print "  }"
        print "}"
    }' > "$1"
}

world "$work/grid-2k.wrl" 32 32
world "$work/grid-30k.wrl" 122 123

for name in grid-2k grid-30k; do
    triangles=$(grep -c -- '-1 .* -1' "$work/$name.wrl" || true)
    echo "== $name: $((triangles * 2)) triangles, 512x384, $frames frames"
    "$tool" "$work/$name.wrl" --out "$work/$name.jpg" --size 512x384 --frames "$frames" | tee "$work/$name.txt"
    awk -F'[ ,]+' 'NR > 1 { render += $4; readback += $7; encode += $10; n++ }
        END { if (n > 0) printf "mean of frames 2..%d: render %.2f ms, read-back %.2f ms, encode %.2f ms\n",
              n + 1, render / n, readback / n, encode / n }' "$work/$name.txt"
done
