#!/usr/bin/env bash
# Writes every world of the shared corpus (or of the folders given after OUT) in every format the save entry
# takes, with telvora-read --write, into OUT/<world path>.<format>, and one line per run in OUT/runs.log
# (exit status, world, format). Two builds' outputs compare with `diff -r OUT1 OUT2`.
# Usage (from the project root): scripts/write-corpus.sh OUT [FOLDER...]
# TELVORA_READ names another telvora-read (default build/bin/telvora-read).
set -u
[ $# -ge 1 ] || { echo "usage: $0 OUT [FOLDER...]" >&2; exit 2; }
out=$1; shift
read_tool=${TELVORA_READ:-build/bin/telvora-read}
[ -x "$read_tool" ] || { echo "no $read_tool: build the release configuration first" >&2; exit 2; }
read_tool=$(cd "$(dirname "$read_tool")" && pwd)/$(basename "$read_tool")
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=("$(cd "$(dirname "$0")/.." && pwd)/../shared/corpus")
formats=(wrl x3dv x3d json x3dom.html obj stl x3db)
mkdir -p "$out"
out=$(cd "$out" && pwd)
: > "$out/runs.log"
count=0
for folder in "${folders[@]}"; do
  folder=$(cd "$folder" && pwd)
  while IFS= read -r world; do
    relative=${world#"$folder"/}
    target="$out/$(basename "$folder")/$relative"
    mkdir -p "$(dirname "$target")"
    for format in "${formats[@]}"; do
      # Written from the target's folder under a relative name, so no output holds OUT's own path.
      (cd "$(dirname "$target")" && timeout 60 "$read_tool" "$world" --write "$(basename "$target").$format" \
        > "$(basename "$target").$format.log" 2>&1)
      printf '%s\t%s\t%s\n' "$?" "$relative" "$format" >> "$out/runs.log"
    done
    count=$((count + 1))
  done < <(find "$folder" -type f \( -name '*.wrl' -o -name '*.wrl.gz' -o -name '*.wrz' -o -name '*.x3dv' \
             -o -name '*.x3d' -o -name '*.x3dz' \) | sort)
done
echo "wrote $count worlds in ${#formats[@]} formats to $out"
