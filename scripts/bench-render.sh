#!/usr/bin/env bash
# Frame benchmark of telvora-render: render, read-back and encode milliseconds per frame at 512x384 for
# generated lit worlds of about 2k and 30k triangles. Until triangle-set geometry reads from files, each
# world is a grid of ShapeBBox boxes (12 triangles each) in front of the default camera.
# Builds the release tool into build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j3 --target telvora-render >/dev/null
tool="$(find build/release -name telvora-render -type f -perm -u+x | head -n 1)"
frames="${FRAMES:-10}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A side x side grid of boxes filling the view; colours vary so that the frames do not encode trivially.
make_world() {
    local side="$1" file="$2"
    awk -v side="$side" 'BEGIN {
        print "#VRML V2.0 utf8"
        print "DirectionalLight { direction -0.3 -0.5 -1 }"
        step = 8.0 / side
        for (i = 0; i < side; ++i) for (j = 0; j < side; ++j) {
            x = -4 + (i + 0.5) * step; y = -3 + (j + 0.5) * step * 0.75
            printf "ShapeBBox { bboxCenter %.4f %.4f 0 bboxSize %.4f %.4f %.4f ", x, y, step * 0.8, step * 0.6, step * 0.8
            printf "appearance Appearance { material Material { diffuseColor %.3f %.3f 0.5 } } }\n", i / side, j / side
        }
    }' > "$file"
}

for triangles in 2000 30000; do
    side=$(awk -v t="$triangles" 'BEGIN { printf "%d", sqrt(t / 12) + 0.5 }')
    world="$work/boxes-$triangles.wrl"
    make_world "$side" "$world"
    echo "world of $((side * side * 12)) triangles ($((side * side)) boxes), 512x384, $frames frames:"
    "$tool" "$world" --out "$work/frame.jpg" --size 512x384 --frames "$frames"
done
