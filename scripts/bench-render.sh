#!/usr/bin/env bash
# Frame benchmark of telvora-render: generates two lit worlds of about 2k and 30k triangles (one wavy
# IndexedFaceSet grid each), renders N frames of 512x384 of each and prints every frame's render, read-back
# and encode milliseconds, then their means over frames 2..N (the first frame builds shells and buffers).
# Then the first frame alone, of the README's one-box world and of the 30k-triangle world: the median of
# BENCH_RUNS (default 5) fresh runs of its render milliseconds and of the whole run's wall time, and the
# highest peak resident memory.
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

printf '#VRML V2.0 utf8\nViewpoint { position 0 0 6 }\nShape { appearance Appearance { material Material { diffuseColor 0 0 1 } } geometry Box { } }\n' > "$work/box.wrl"
runs="${BENCH_RUNS:-5}"
for name in box grid-30k; do
    for ((i = 0; i < runs; ++i)); do
        start=$(date +%s.%N)
        /usr/bin/time -f '%M' -o "$work/peak.txt" "$tool" "$work/$name.wrl" --out "$work/$name.jpg" --size 640x480 \
            --frames 1 > "$work/first.txt"
        end=$(date +%s.%N)
        awk -v s="$start" -v e="$end" -v peak="$(tail -n 1 "$work/peak.txt")" -F'[ ,]+' \
            '/^frame 1:/ { printf "%s %.4f %s\n", $4, (e - s) * 1000, peak }' "$work/first.txt"
    done > "$work/$name.first"
    median() { cut -d' ' -f"$1" "$work/$name.first" | sort -n | awk -v n="$runs" '{ v[NR] = $1 } END { print v[int((n + 1) / 2)] }'; }
    printf '== first frame of %s, 640x480, median of %d runs: render %.1f ms, whole run %.0f ms, peak %.1f MB\n' \
        "$name" "$runs" "$(median 1)" "$(median 2)" "$(cut -d' ' -f3 "$work/$name.first" | sort -n | tail -n 1 | awk '{ print $1 / 1024 }')"
done
