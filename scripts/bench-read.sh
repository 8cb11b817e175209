#!/usr/bin/env bash
# Read and write throughput: generates, once into the build folder (fixed seed), a 20 MB X3D classic world
# of numbers (400,000 points in a MetadataFloat, 399,998 index triples in a MetadataInteger), a 20 MB VRML
# IndexedFaceSet grid, and X3D XML worlds of about 3, 6 and 12 MB whose numbers stand in one long attribute
# (with the 12 MB one's numbers also as a classic world). Prints, for reading each (the numbers world also
# gzip-compressed, and read and written as .x3dv and .wrl; the grid also read and written as .wrl beside
# its read alone), the median wall time of the runs, MB/s of (uncompressed) input, the median CPU time and
# peak memory. XML reading should keep its MB/s as the size doubles. Prints figures, asserts nothing.
# Then the binary X3D (.x3db) forms of the numbers and grid worlds (made once with telvora-read --write) in
# pairs of runs taken in turn with their classic forms: the medians of each side, the median of the pairs'
# ratios (.x3db over classic) for reading, and for reading and writing .x3db against reading and writing .wrl
# (the writer's own share: the pair's time less the median read of the classic world). An empty world's read
# is printed beside them: the start-up every line above carries.
# Then, with telvora-read-bench beside telvora-read, the wall and CPU time per world when 1, 2 and 4 readers in
# one process, each a session with a browser of its own, read a generated world of 5,000 DEF'd Transforms
# (25,000 nodes) at once, each compiling a script after every read: flat figures mean readers do not wait for
# each other.
# Uses build/bin/telvora-read, else build/release/bin/telvora-read; TELVORA_READ names another one and
# BENCH_RUNS (default 5) sets the runs per line.
# Usage: scripts/bench-read.sh
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."

reader="${TELVORA_READ:-}"
if [[ -z "$reader" ]]; then
  for candidate in build/bin/telvora-read build/release/bin/telvora-read; do
    if [[ -x "$candidate" ]]; then
      reader="$PWD/$candidate"
      break
    fi
  done
fi
if [[ -z "$reader" || ! -x "$reader" ]]; then
  echo "bench-read: telvora-read not found; build the release configuration first (./scripts/run.sh)" >&2
  exit 1
fi
runs="${BENCH_RUNS:-5}"

data="$PWD/build/bench"
mkdir -p "$data"
world="$data/numbers-20mb.x3dv"
if [[ ! -s "$world" ]]; then
  # MINSTD generator in plain integer steps, so any awk gives the same file.
  awk 'BEGIN {
    seed = 20240601; points = 400000
    print "#X3D V3.3 utf8"
    print "PROFILE Interchange"
    print "MetadataFloat {"
    print "  name \"points\""
    print "  value ["
    for (i = 0; i < points; ++i) {
      seed = (seed * 48271) % 2147483647; x = seed / 2147483647 * 200 - 100
      seed = (seed * 48271) % 2147483647; y = seed / 2147483647 * 200 - 100
      seed = (seed * 48271) % 2147483647; z = seed / 2147483647 * 200 - 100
      printf "%.5f %.5f %.5f,\n", x, y, z
    }
    print "  ]"
    print "}"
    print "MetadataInteger {"
    print "  name \"triples\""
    print "  value ["
    for (i = 0; i < points - 2; ++i)
      printf "%d %d %d -1,\n", i, i + 1, i + 2
    print "  ]"
    print "}"
  }' >"$world.tmp"
  mv "$world.tmp" "$world"
fi
if [[ ! -s "$world.gz" || "$world.gz" -ot "$world" ]]; then
  gzip -c "$world" >"$world.gz.tmp"
  mv "$world.gz.tmp" "$world.gz"
fi

grid="$data/grid-20mb.wrl"
if [[ ! -s "$grid" ]]; then
  scripts/grid-world.sh "$grid.tmp" 505 505
  mv "$grid.tmp" "$grid"
fi

# numbersWorld FILE POINTS xml|classic: POINTS random points in one MetadataFloat value.
numbersWorld() {
  [[ -s "$1" ]] && return
  awk -v points="$2" -v format="$3" 'BEGIN {
    seed = 20240601
    if (format == "xml") {
      print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      print "<X3D profile=\"Interchange\" version=\"3.3\"><Scene>"
      printf "<MetadataFloat name=\"points\" value=\""
    } else {
      print "#X3D V3.3 utf8"
      print "PROFILE Interchange"
      printf "MetadataFloat { name \"points\" value ["
    }
    for (i = 0; i < points; ++i) {
      seed = (seed * 48271) % 2147483647; x = seed / 2147483647 * 200 - 100
      seed = (seed * 48271) % 2147483647; y = seed / 2147483647 * 200 - 100
      seed = (seed * 48271) % 2147483647; z = seed / 2147483647 * 200 - 100
      printf "%.5f %.5f %.5f%s", x, y, z, (i % 4 == 3 ? "\n" : " ")
    }
    if (format == "xml") {
      print "\"/>"
      print "</Scene></X3D>"
    } else {
      print "]"
      print "}"
    }
  }' >"$1.tmp"
  mv "$1.tmp" "$1"
}
numbersWorld "$data/numbers-3mb.x3d" 100000 xml
numbersWorld "$data/numbers-6mb.x3d" 200000 xml
numbersWorld "$data/numbers-12mb.x3d" 400000 xml
numbersWorld "$data/numbers-12mb.x3dv" 400000 classic

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One line: label, median wall seconds, MB/s (BYTES / median wall time), median CPU seconds (user + system,
# steadier than wall time on a busy machine), MB/s by that CPU time and the highest peak resident memory of
# the runs.
# measure LABEL WORLD BYTES [ARGS...]
measure() {
  local label="$1" input="$2" bytes="$3"
  shift 3
  local times=() cpus=() peaks=() i start end
  for ((i = 0; i < runs; ++i)); do
    # Each run writes a new file: rewriting the last run's file would first wait for its pages to reach the disk.
    rm -rf "$work/written"
    mkdir "$work/written"
    start=$(date +%s.%N)
    if ! /usr/bin/time -f '%U %S %M' -o "$work/time.txt" "$reader" "$input" "$@" >"$work/out.txt" 2>&1; then
      echo "$label: failed:" >&2
      head -n 5 "$work/out.txt" >&2
      return 1
    fi
    end=$(date +%s.%N)
    times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')")
    read -r user system peak < <(tail -n 1 "$work/time.txt")
    cpus+=("$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')")
    peaks+=("$peak")
  done
  local cpu peakMax
  cpu=$(printf '%s\n' "${cpus[@]}" | sort -n | awk -v n="$runs" '{ t[NR] = $1 } END { print t[int((n + 1) / 2)] }')
  peakMax=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -n 1)
  printf '%s\n' "${times[@]}" | sort -n | awk -v l="$label" -v b="$bytes" -v n="$runs" -v cpu="$cpu" \
    -v peak="$peakMax" '
    { t[NR] = $1 }
    END {
      m = t[int((n + 1) / 2)]
      printf "%-24s %7.3f s  %7.1f MB/s  cpu %5.2f s  %7.1f MB/s by cpu  peak %6.1f MB\n", l, m, b / 1e6 / m, cpu,
        b / 1e6 / (cpu > 0 ? cpu : 0.01), peak / 1024
    }'
}

size() { stat -c %s "$1"; }
printf '%d runs each, median\n' "$runs"
bytes=$(size "$world")
measure "numbers 20 MB" "$world" "$bytes"
measure "numbers 20 MB .gz" "$world.gz" "$bytes"
measure "  read, write .x3dv" "$world" "$bytes" --write "$work/written/out.x3dv"
measure "  read, write .wrl" "$world" "$bytes" --write "$work/written/out.wrl"
measure "IndexedFaceSet 20 MB" "$grid" "$(size "$grid")"
measure "  read, write .wrl" "$grid" "$(size "$grid")" --write "$work/written/grid-out.wrl"
for mb in 3 6 12; do
  measure "XML numbers $mb MB" "$data/numbers-${mb}mb.x3d" "$(size "$data/numbers-${mb}mb.x3d")"
done
measure "classic numbers 12 MB" "$data/numbers-12mb.x3dv" "$(size "$data/numbers-12mb.x3dv")"

# Pairs of runs in turn; one line each side (median wall and CPU seconds) and the median ratio of the pairs.
# paired LABEL RUNS_CPU_BASE "A ARGS" "B ARGS": the words of each side are telvora-read's arguments. With
# RUNS_CPU_BASE not "-", the ratio is of each side less that many CPU seconds (a read both sides share).
paired() {
  local label="$1" base="$2" i side
  local -a a b
  read -r -a a <<<"$3"
  read -r -a b <<<"$4"
  : >"$work/pairs.txt"
  for ((i = 0; i < runs; ++i)); do
    local line=""
    for side in a b; do
      rm -rf "$work/written"
      mkdir "$work/written"
      local -n args="$side"
      if ! /usr/bin/time -f '%e %U %S' -o "$work/time.txt" "$reader" "${args[@]}" >"$work/out.txt" 2>&1; then
        echo "$label: failed:" >&2
        head -n 5 "$work/out.txt" >&2
        return 1
      fi
      line+=" $(tail -n 1 "$work/time.txt")"
    done
    echo "$line" >>"$work/pairs.txt"
  done
  awk -v l="$label" -v base="$base" '
    function median(v, n,   i, j, t) {
      for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    {
      ++n; aw[n] = $1; ac[n] = $2 + $3; bw[n] = $4; bc[n] = $5 + $6
      if (base == "-") { rw[n] = bw[n] / (aw[n] > 0 ? aw[n] : 0.001); rc[n] = bc[n] / (ac[n] > 0 ? ac[n] : 0.01) }
      else {
        da = ac[n] - base; db = bc[n] - base
        rc[n] = db / (da > 0.01 ? da : 0.01); rw[n] = rc[n]
      }
    }
    END {
      printf "%-24s classic %6.3f s cpu %5.2f s   .x3db %6.3f s cpu %5.2f s   ", l, median(aw, n), median(ac, n),
        median(bw, n), median(bc, n)
      if (base == "-") printf "ratio %.2f (cpu %.2f)\n", median(rw, n), median(rc, n)
      else printf "writer ratio by cpu %.2f\n", median(rc, n)
    }' "$work/pairs.txt"
}

# The classic read's median CPU seconds, for the writer's share.
readCpu() {
  local i
  for ((i = 0; i < runs; ++i)); do
    /usr/bin/time -f '%U %S' -o "$work/time.txt" "$reader" "$1" >/dev/null 2>&1
    tail -n 1 "$work/time.txt"
  done | awk '{ print $1 + $2 }' | sort -n | awk -v n="$runs" '{ t[NR] = $1 } END { print t[int((n + 1) / 2)] }'
}

empty="$data/empty.wrl"
[[ -s "$empty" ]] || printf '#VRML V2.0 utf8\n' >"$empty"
measure "empty world" "$empty" "$(size "$empty")"
for source in "$world" "$grid"; do
  binary="${source%.*}.x3db"
  if [[ ! -s "$binary" || "$binary" -ot "$source" || "$binary" -ot "$reader" ]]; then
    "$reader" "$source" --write "$binary.tmp.x3db" >/dev/null
    mv "$binary.tmp.x3db" "$binary"
  fi
done
printf 'binary X3D: %s %.1f MB, %s %.1f MB; %d pairs, medians\n' "$(basename "${world%.*}.x3db")" \
  "$(awk -v b="$(size "${world%.*}.x3db")" 'BEGIN { print b / 1e6 }')" "$(basename "${grid%.*}.x3db")" \
  "$(awk -v b="$(size "${grid%.*}.x3db")" 'BEGIN { print b / 1e6 }')" "$runs"
paired "numbers read" - "$world" "${world%.*}.x3db"
paired "grid read" - "$grid" "${grid%.*}.x3db"
paired "numbers read, write" "$(readCpu "$world")" "$world --write $work/written/out.wrl" \
  "$world --write $work/written/out.x3db"
paired "grid read, write" "$(readCpu "$grid")" "$grid --write $work/written/out.wrl" \
  "$grid --write $work/written/out.x3db"

readBench="$(dirname "$reader")/telvora-read-bench"
if [[ ! -x "$readBench" ]]; then
  echo "bench-read: $readBench not found; readers at once not measured" >&2
  exit 0
fi
nodes="$data/nodes-20k.wrl"
if [[ ! -s "$nodes" ]]; then
  awk 'BEGIN {
    print "#VRML V2.0 utf8"
    for (i = 0; i < 5000; ++i) {
      printf "DEF T%d Transform { translation %d 0 0 children [\n", i, i
      printf "  DEF S%d Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } }\n", i
      printf "    geometry Box { size 1 2 3 } }\n"
      printf "] }\n"
    }
  }' >"$nodes.tmp"
  mv "$nodes.tmp" "$nodes"
fi
printf 'readers at once: %s (%.1f MB), per reader %d worlds\n' "$nodes" \
  "$(awk -v b="$(stat -c %s "$nodes")" 'BEGIN { print b / 1e6 }')" "$runs"
"$readBench" "$nodes" "$runs"
