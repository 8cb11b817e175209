#!/usr/bin/env bash
# Reader benchmark: generates worlds of growing size and times build/bin/telvora-read on each, one line
# per world. Reading should stay linear: the per-unit column stays flat as the size doubles.
#   long strings: one MetadataString value of 0.5, 1, 2 and 4 MB
#   many names:   20k, 40k and 80k lines of "DEF Ni MetadataString {}"
# Builds nothing: build the release tool first (./scripts/run.sh, or the release configuration with
# CMAKE_RUNTIME_OUTPUT_DIRECTORY=$PWD/build/bin). BENCH_TIMEOUT (seconds, default 300) bounds each read.
# Usage: scripts/bench-reader.sh
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."

reader="$PWD/build/bin/telvora-read"
if [[ ! -x "$reader" ]]; then
  echo "bench-reader: $reader not found; build the release configuration first (./scripts/run.sh)" >&2
  exit 1
fi
limit="${BENCH_TIMEOUT:-300}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Prints "<label> <bytes> <seconds> <seconds per unit> <unit>" for one read.
measure() {
  local label="$1" file="$2" units="$3" unit="$4"
  local bytes start end status=0
  bytes=$(stat -c %s "$file")
  start=$(date +%s.%N)
  timeout "$limit" "$reader" "$file" >"$work/out.txt" 2>&1 || status=$?
  end=$(date +%s.%N)
  if [[ $status -eq 124 ]]; then
    printf '%-16s %10d bytes  more than %ss\n' "$label" "$bytes" "$limit"
  elif [[ $status -ne 0 ]]; then
    printf '%-16s %10d bytes  failed (exit %d):\n' "$label" "$bytes" "$status"
    head -n 5 "$work/out.txt"
  else
    awk -v l="$label" -v b="$bytes" -v s="$start" -v e="$end" -v n="$units" -v u="$unit" \
      'BEGIN { t = e - s; printf "%-16s %10d bytes  %8.3f s  %8.4f s per %s\n", l, b, t, t / n, u }'
  fi
}

string_world() {
  local kib="$1" file="$2"
  {
    printf '#VRML V2.0 utf8\nMetadataString { value "'
    head -c $((kib * 1024)) /dev/zero | tr '\0' 'a'
    printf '" }\n'
  } >"$file"
}

names_world() {
  local count="$1" file="$2"
  {
    printf '#VRML V2.0 utf8\n'
    seq 1 "$count" | awk '{ printf "DEF N%d MetadataString {}\n", $1 }'
  } >"$file"
}

for kib in 512 1024 2048 4096; do
  file="$work/string-$kib.wrl"
  string_world "$kib" "$file"
  measure "string $((kib * 10 / 1024 / 10)).$((kib * 10 / 1024 % 10)) MB" "$file" "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')" MB
done

for count in 20000 40000 80000; do
  file="$work/names-$count.wrl"
  names_world "$count" "$file"
  measure "names $((count / 1000))k" "$file" "$((count / 1000))" "1k names"
done
