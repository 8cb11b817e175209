#!/usr/bin/env bash
# Reads a world that would take unbounded memory: one MFFloat of 2^30 values, about 2 MB as gzip, and prints
# how the reader ended, its time and its peak memory. The inflating stream stops the read once the output
# passes 64 MiB at more than 200 bytes a compressed byte, so the refusal comes within seconds.
#   scripts/world-memory.sh [TOOL]   (default build/bin/telvora-read, built by scripts/run.sh)
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
tool="${1:-build/bin/telvora-read}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
world="$work/floats.wrl.gz"
{
  printf '#VRML V2.0 utf8\nMetadataFloat { value [\n'
  (yes 0 || true) | head -n $((1 << 30)) | tr '\n' ' '
  printf '] }\n'
} | gzip -9 > "$world"
echo "world: $(stat -c %s "$world") bytes of gzip, 1073741824 values"
set +e
/usr/bin/time -v "$tool" "$world" > "$work/out.txt" 2> "$work/time.txt"
status=$?
set -e
echo "exit status: $status"
grep -m1 -E "expands more than|memory limit" "$work/out.txt" || echo "no refusal message"
grep -E "Maximum resident set size|Elapsed \(wall clock\)" "$work/time.txt" | sed 's/^[[:space:]]*//'
