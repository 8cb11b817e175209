#!/usr/bin/env bash
# Writes every world of the shared corpus (or of the folders given after OUT) in every format the save entry
# takes, with telvora-read --write, into OUT/<folder>/<world path>.<format> with the tool's messages beside it
# (.log), and one line per run in OUT/runs.log (exit status, world, format). Two builds' outputs compare with
# `diff -r OUT1 OUT2`.
# Usage (from the project root): scripts/write-corpus.sh OUT [FOLDER...]
# TELVORA_READ names another telvora-read (default build/bin/telvora-read); JOBS the runs at once (nproc).
set -u
. "$(dirname "$0")/usage.sh"
[ $# -ge 1 ] || usage_refuse "takes OUT and the folders"
out=$1; shift
read_tool=${TELVORA_READ:-build/bin/telvora-read}
[ -x "$read_tool" ] || { echo "no $read_tool: build the release configuration first" >&2; exit 2; }
read_tool=$(cd "$(dirname "$read_tool")" && pwd)/$(basename "$read_tool")
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=("$(cd "$(dirname "$0")/.." && pwd)/../shared/corpus")
mkdir -p "$out"
out=$(cd "$out" && pwd)

# One world in every format: $1 the world, $2 its path below the folder, $3 the target path without format.
write_world() {
  mkdir -p "$(dirname "$3")"
  cd "$(dirname "$3")" || return
  local name format
  name=$(basename "$3")
  for format in wrl x3dv x3d json x3dom.html obj stl x3db; do
    # Written under a relative name, so no output holds OUT's own path.
    timeout 60 "$READ_TOOL" "$1" --write "$name.$format" > "$name.$format.log" 2>&1
    printf '%s\t%s\t%s\n' "$?" "$2" "$format"
  done
}
export -f write_world
export READ_TOOL=$read_tool

for folder in "${folders[@]}"; do
  folder=$(cd "$folder" && pwd)
  find "$folder" -type f \( -name '*.wrl' -o -name '*.wrl.gz' -o -name '*.wrz' -o -name '*.x3dv' \
    -o -name '*.x3d' -o -name '*.x3dz' \) | sort | while IFS= read -r world; do
    relative=${world#"$folder"/}
    printf '%s\0%s\0%s\0' "$world" "$relative" "$out/$(basename "$folder")/$relative"
  done
done | xargs -0 -n 3 -P "${JOBS:-$(nproc)}" bash -c 'write_world "$@"' _ | sort -k2,3 > "$out/runs.log"
echo "wrote $(cut -f2 "$out/runs.log" | sort -u | wc -l) worlds to $out"
