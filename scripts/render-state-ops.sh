#!/usr/bin/env bash
# Lists the virtual operations of the shared render state (src/traversal/GRenderState.h), overloads counted
# once, and for each which back ends override it: "both", "gl" (src/device/opengl/GglRenderState*.h),
# "dx9" (src/device/dx9/GDX9RenderState*.h) or "neither"; then the totals of each group. With -s only the
# totals are printed.
# Usage: scripts/render-state-ops.sh [-s]
set -u
usage_options=own
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
summary=""
while getopts "s" opt; do
    case $opt in s) summary=1 ;; *) usage_refuse "unknown option" ;; esac
done
shift $((OPTIND - 1))
[ $# -eq 0 ] || usage_refuse "no arguments are taken"
SUMMARY=$summary python3 - <<'EOF'
import glob
import os
import re


def statements(path):
    """The file's declarations without comments, one string per statement."""
    with open(path) as source:
        text = source.read()
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return [" ".join(part.split()) for part in re.split(r"[;{}]", text)]


def name_of(statement):
    match = re.search(r"(~?\w+)\s*\(", statement)
    return match.group(1) if match else None


def virtuals(path):
    found = []
    for statement in statements(path):
        if re.search(r"\bvirtual\b", statement):
            name = name_of(statement)
            if name and not name.startswith("~") and name not in found:
                found.append(name)
    return found


def overrides(pattern):
    found = set()
    for path in glob.glob(pattern):
        for statement in statements(path):
            if re.search(r"\)\s*(const\s*)?(noexcept\s*)?override\b", statement):
                name = name_of(statement)
                if name:
                    found.add(name)
    return found


operations = virtuals("src/traversal/GRenderState.h")
gl = overrides("src/device/opengl/GglRenderState*.h")
dx9 = overrides("src/device/dx9/GDX9RenderState*.h")
groups = {"both": 0, "gl": 0, "dx9": 0, "neither": 0}
for name in operations:
    group = {(True, True): "both", (True, False): "gl", (False, True): "dx9", (False, False): "neither"}[
        (name in gl, name in dx9)]
    groups[group] += 1
    if not os.environ.get("SUMMARY"):
        print(f"{group:8} {name}")
total = len(operations)
share = 100 * groups["both"] // total if total else 0
print(f"operations {total}: both {groups['both']} ({share}%), gl only {groups['gl']}, "
      f"dx9 only {groups['dx9']}, neither {groups['neither']}")
EOF
