#!/usr/bin/env bash
# Frame benchmark of telvora-render: generates two lit worlds of about 2k and 30k triangles (one wavy
# IndexedFaceSet grid each), renders N frames of 512x384 of each and prints every frame's render, read-back
# and encode milliseconds, then their means over frames 2..N (the first frame builds shells and buffers;
# scripts/bench-first-frame.sh measures it alone).
# Usage: scripts/bench-render.sh [FRAMES] (default 30). Builds the release tool into build/release, unless
# TELVORA_RENDER names one.
set -euo pipefail
cd "$(dirname "$0")/.."
frames="${1:-30}"
if [[ -n "${TELVORA_RENDER:-}" ]]; then
    tool="$TELVORA_RENDER"
else
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build/release -j3 --target telvora-render >/dev/null
    tool="$(find build/release build/bin -name telvora-render -type f -perm -u+x 2>/dev/null | head -n 1)"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

scripts/grid-world.sh "$work/grid-2k.wrl" 32 32
scripts/grid-world.sh "$work/grid-30k.wrl" 122 123

for name in grid-2k grid-30k; do
    triangles=$(grep -c -- '-1 .* -1' "$work/$name.wrl" || true)
    echo "== $name: $((triangles * 2)) triangles, 512x384, $frames frames"
    "$tool" "$work/$name.wrl" --out "$work/$name.jpg" --size 512x384 --frames "$frames" | tee "$work/$name.txt"
    awk -F'[ ,]+' 'NR > 1 { render += $4; readback += $7; encode += $10; n++ }
        END { if (n > 0) printf "mean of frames 2..%d: render %.2f ms, read-back %.2f ms, encode %.2f ms\n",
              n + 1, render / n, readback / n, encode / n }' "$work/$name.txt"
done
