#!/usr/bin/env bash
# First-frame benchmark of telvora-render: for the README's one-box world and a lit 30k-triangle grid world,
# BENCH_RUNS (default 5) fresh runs of one 640x480 frame each; prints the medians of the frame's render
# milliseconds, the whole run's wall and CPU milliseconds (user + system) and peak resident memory, first with
# the renderer's shader cache empty, then warm. Then the resident memory of one run while it draws, by mapping:
# the program's code, the renderer (libOSMesa), its code generator (libLLVM), the other libraries, and the heap
# and anonymous memory that the engine and the renderer share. Last, BENCH_RUNS pages hand the box world to one
# service (build/bin/telvora-service and telvora-page, or TELVORA_SERVICE and TELVORA_PAGE) one after another:
# the CPU time per session and the memory after each of the service and its worker processes together (RSS
# summed, and PSS, which counts the workers' shared library pages once), first idle.
# Between them, the start-up of an empty world's telvora-read: the libraries mapped before main, its time and
# peak memory.
# Usage: scripts/bench-first-frame.sh. TELVORA_RENDER names another telvora-render (default
# build/bin/telvora-render, the release build); TELVORA_DEVICE=6 renders the telvora-render runs on Direct3D 9.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
tool="${TELVORA_RENDER:-build/bin/telvora-render}"
if [[ ! -x "$tool" ]]; then
    echo "bench-first-frame: no $tool; build the release tree first" >&2
    exit 2
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
runs="${BENCH_RUNS:-5}"

printf '#VRML V2.0 utf8\nViewpoint { position 0 0 6 }\nShape { appearance Appearance { material Material { diffuseColor 0 0 1 } } geometry Box { } }\n' > "$work/box.wrl"
scripts/grid-world.sh "$work/grid-30k.wrl" 122 123

# One run: "render-ms wall-ms cpu-ms peak-kB".
first_frame() {
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f '%U %S %M' -o "$work/time.txt" "$tool" "$1" --out "$work/frame.jpg" --size 640x480 \
        --frames 1 ${TELVORA_DEVICE:+--device "$TELVORA_DEVICE"} > "$work/first.txt"
    end=$(date +%s%N)
    awk -v wall="$(( (end - start) / 1000000 ))" -v t="$(tail -n 1 "$work/time.txt")" -F'[ ,]+' '/^frame 1:/ {
        split(t, f, " "); printf "%s %d %.0f %d\n", $4, wall, (f[1] + f[2]) * 1000, f[3] }' "$work/first.txt"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

report() {
    printf '%-26s render %7.1f ms, whole run: wall %5d ms, cpu %5d ms, peak %5.1f MB (highest %5.1f MB)\n' "$1" \
        "$(cut -d' ' -f1 "$2" | median)" "$(cut -d' ' -f2 "$2" | median)" "$(cut -d' ' -f3 "$2" | median)" \
        "$(cut -d' ' -f4 "$2" | median | awk '{ print $1 / 1024 }')" \
        "$(cut -d' ' -f4 "$2" | sort -n | tail -n 1 | awk '{ print $1 / 1024 }')"
}

echo "== first frame, 640x480, median of $runs runs"
for name in box grid-30k; do
    : > "$work/cold.txt"
    : > "$work/warm.txt"
    for ((i = 0; i < runs; ++i)); do
        rm -rf "$work/shaders"
        MESA_SHADER_CACHE_DIR="$work/shaders" first_frame "$work/$name.wrl" >> "$work/cold.txt"
    done
    MESA_SHADER_CACHE_DIR="$work/shaders" first_frame "$work/$name.wrl" > /dev/null
    for ((i = 0; i < runs; ++i)); do
        MESA_SHADER_CACHE_DIR="$work/shaders" first_frame "$work/$name.wrl" >> "$work/warm.txt"
    done
    report "$name, no shader cache" "$work/cold.txt"
    report "$name, warm shader cache" "$work/warm.txt"
done

# The largest of the samples taken every 20 ms while the box world draws 60 frames.
echo "== resident memory of the box world while it draws (warm shader cache), MB: resident / written"
MESA_SHADER_CACHE_DIR="$work/shaders" "$tool" "$work/box.wrl" --out "$work/frame.jpg" --size 640x480 \
    --frames 60 ${TELVORA_DEVICE:+--device "$TELVORA_DEVICE"} > /dev/null &
pid=$!
best=0
while kill -0 "$pid" 2>/dev/null; do
    if cp "/proc/$pid/smaps" "$work/smaps.now" 2>/dev/null; then
        total=$(awk '$1 == "Rss:" { s += $2 } END { print s + 0 }' "$work/smaps.now")
        if (( total > best )); then
            best=$total
            cp "$work/smaps.now" "$work/smaps.peak"
        fi
    fi
    sleep 0.02
done
wait "$pid" || true
awk -v program="$(basename "$tool")" '
    $1 ~ /^[0-9a-f]+-[0-9a-f]+$/ {
        name = $6 == "" ? "[anon]" : $6
        if (name ~ /libLLVM/) group = "libLLVM (code generator)"
        else if (name ~ /libOSMesa|libglapi/) group = "libOSMesa (renderer)"
        else if (name ~ ("/" program "$")) group = program " (program)"
        else if (name == "[heap]" || name == "[anon]") group = "heap and anonymous"
        else if (name ~ /^\[stack/) group = "stacks"
        else group = "other libraries and files"
        next
    }
    $1 == "Rss:" { rss[group] += $2; total += $2 }
    $1 == "Private_Dirty:" { dirty[group] += $2 }
    END {
        for (g in rss) printf "%-30s %6.1f / %5.1f\n", g, rss[g] / 1024, dirty[g] / 1024 | "sort -k1,1"
        close("sort -k1,1")
        printf "%-30s %6.1f\n", "total", total / 1024
    }' "$work/smaps.peak"

# What every program pays before its first line, and an empty world's read as a whole (telvora-read beside the
# render tool): the libraries mapped at the start, then the medians of wall and CPU time and peak memory.
echo "== start-up: an empty world's telvora-read, median of $runs runs"
reader="$(dirname "$tool")/telvora-read"
printf '#VRML V2.0 utf8\n' > "$work/empty.wrl"
: > "$work/read.txt"
for ((i = 0; i < runs; ++i)); do
    start=$(date +%s%N)
    /usr/bin/time -f '%U %S %M' -o "$work/time.txt" "$reader" "$work/empty.wrl" > /dev/null
    end=$(date +%s%N)
    awk -v wall="$(( (end - start) / 1000000 ))" '{ printf "%d %.0f %d\n", wall, ($1 + $2) * 1000, $3 }' \
        "$work/time.txt" >> "$work/read.txt"
done
printf 'libraries mapped before main %d; wall %d ms, cpu %d ms, peak %.1f MB\n' \
    "$(ldd "$reader" | grep -c '/')" "$(cut -d' ' -f1 "$work/read.txt" | median)" \
    "$(cut -d' ' -f2 "$work/read.txt" | median)" "$(cut -d' ' -f3 "$work/read.txt" | median | awk '{ print $1 / 1024 }')"

# Sessions one after another in one service: the first pays for loading the renderer, the later ones show
# what every session pays again. The CPU time covers each session from its connection to its end.
echo "== pages handing over the box world one after another to one service, 640x480"
(
    # shellcheck source=scripts/service-start.sh
    source scripts/service-start.sh
    start_service "${TELVORA_SERVICE:-build/bin/telvora-service}"
    page="${TELVORA_PAGE:-build/bin/telvora-page}"
    # The idle service: its workers up (one a core unless TELVORA_SERVICE_ARGS says otherwise) and still.
    # PSS counts what they share once.
    last=-1
    for _ in $(seq 100); do
        sleep 0.5
        read -r _ rss pss < <(python3 scripts/service_tree.py "$pid")
        [[ "$pss" == "$last" ]] && break
        last=$pss
    done
    printf 'idle: service and %d workers RSS %6.1f MB, PSS %6.1f MB\n' "$(pgrep -P "$pid" | wc -l)" \
        "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$(awk -v k="$pss" 'BEGIN { print k / 1024 }')"
    for ((i = 1; i <= runs; ++i)); do
        read -r before _ < <(python3 scripts/service_tree.py "$pid")
        "$page" "$work/box.wrl" --out "$work/page.jpg" --size 640x480 --address "$address" > /dev/null
        read -r after rss pss < <(python3 scripts/service_tree.py "$pid")
        printf 'page %d: service and workers cpu %4d ms, RSS %6.1f MB, PSS %6.1f MB\n' "$i" $((after - before)) \
            "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$(awk -v k="$pss" 'BEGIN { print k / 1024 }')"
    done
)
