#!/usr/bin/env bash
# Writes a lit VRML world of one wavy IndexedFaceSet grid of COLUMNS x ROWS cells, two triangles each, for
# the benchmarks. Usage: scripts/grid-world.sh FILE COLUMNS ROWS
set -euo pipefail
[[ $# -eq 3 ]] || { echo "usage: $0 FILE COLUMNS ROWS" >&2; exit 2; }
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
