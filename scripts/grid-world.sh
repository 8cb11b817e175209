#!/usr/bin/env bash
# Writes a lit VRML world of one wavy IndexedFaceSet grid of COLUMNS x ROWS cells, two triangles each, for
# the benchmarks; with TILES the same surface is cut into TILES x TILES shapes of their share of the cells,
# and CREASE (default 0, faceted) is their creaseAngle; "textured" last puts a 16x16 checker PixelTexture
# across the grid (no texture coordinates: the default mapping).
# Usage: scripts/grid-world.sh FILE COLUMNS ROWS [TILES [CREASE [textured]]]
set -euo pipefail
. "$(dirname "$0")/usage.sh"
[[ $# -ge 3 && $# -le 6 ]] || usage_refuse "takes three to six arguments"
[[ $# -lt 6 || "$6" == textured ]] || usage_refuse "the sixth argument can only be textured"
awk -v cols="$2" -v rows="$3" -v tiles="${4:-1}" -v crease="${5:-0}" -v textured="${6:-}" 'BEGIN {
    print "#VRML V2.0 utf8"
    print "Viewpoint { position 0 0 2.6 }"
    print "DirectionalLight { direction -0.4 -0.5 -1 }"
    tc = int(cols / tiles); tr = int(rows / tiles)
    for (ty = 0; ty < tiles; ++ty)
      for (tx = 0; tx < tiles; ++tx) {
        print "Shape {"
        print "  appearance Appearance { material Material { diffuseColor 0.8 0.55 0.25 specularColor 0.3 0.3 0.3 }"
        if (textured != "") {
            printf "    texture PixelTexture { image 16 16 3"
            for (t = 0; t < 256; ++t)
                printf " %s", (int((t % 16) / 4) + int(int(t / 16) / 4)) % 2 == 0 ? "0xF0F0F0" : "0x287828"
            print " }"
        }
        print "  }"
        print "  geometry IndexedFaceSet {"
        if (crease != 0)
            print "    creaseAngle " crease
        print "    coord Coordinate { point ["
        for (r = 0; r <= tr; ++r)
            for (c = 0; c <= tc; ++c) {
                x = -1 + 2 * (tx * tc + c) / cols; y = -1 + 2 * (ty * tr + r) / rows
                printf "      %.5f %.5f %.5f,\n", x, y, 0.08 * sin(7 * x) * cos(5 * y)
            }
        print "    ] }"
        print "    coordIndex ["
        for (r = 0; r < tr; ++r)
            for (c = 0; c < tc; ++c) {
                a = r * (tc + 1) + c; b = a + 1; d = a + tc + 1; e = d + 1
                printf "      %d %d %d -1 %d %d %d -1\n", a, b, e, a, e, d
            }
        print "    ]"
        print "  }"
        print "}"
      }
}' > "$1"
