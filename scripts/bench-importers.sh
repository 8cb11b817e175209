#!/usr/bin/env bash
# Reads and draws mesh files of the size users bring and prints figures, asserting nothing: a grid of a
# million triangles as COLLADA (one input), OBJ and binary STL, a binary STL of one triangle repeated a million
# times (its corners merge to three), an IndexedFaceSet world of a million faces on the same three coordinates,
# an OBJ naming 200,000 different mtllib files and a COLLADA document 100,000 nodes deep. For each: the read
# with telvora-read (wall time, peak memory, how it ended), the first frame with telvora-render at 160x120
# (wall time, peak memory) and, through a service of its own, the time a page waits for its first frame; where
# assimp is installed, its read of the three grids beside ours.
#   scripts/bench-importers.sh   (TELVORA_READ, TELVORA_RENDER, TELVORA_SERVICE, TELVORA_PAGE name other tools)
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
read_tool="${TELVORA_READ:-build/bin/telvora-read}"
render_tool="${TELVORA_RENDER:-build/bin/telvora-render}"
page="${TELVORA_PAGE:-build/bin/telvora-page}"
for tool in "$read_tool" "$render_tool" "$page"; do
    [[ -x "$tool" ]] || { echo "bench-importers: no $tool; build the release tree first" >&2; exit 2; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'EOF'
import struct
import sys

work = sys.argv[1]
side = 709  # 2 * 708 * 708 = 1,002,528 triangles
points = [(x, y) for y in range(side) for x in range(side)]
cells = [(y * side + x) for y in range(side - 1) for x in range(side - 1)]
triangles = []
for a in cells:
    triangles.append((a, a + 1, a + side + 1))
    triangles.append((a, a + side + 1, a + side))

with open(f"{work}/grid.obj", "w") as out:
    out.write("".join(f"v {x} {y} 0\n" for x, y in points))
    out.write("".join(f"f {i + 1} {j + 1} {k + 1}\n" for i, j, k in triangles))

with open(f"{work}/grid.stl", "wb") as out:
    out.write(b" " * 80 + struct.pack("<I", len(triangles)))
    for t in triangles:
        corners = [c for i in t for c in (float(points[i][0]), float(points[i][1]), 0.0)]
        out.write(struct.pack("<12fH", 0.0, 0.0, 1.0, *corners, 0))

with open(f"{work}/grid.dae", "w") as out:
    out.write("<?xml version='1.0'?>\n<COLLADA xmlns='http://www.collada.org/2005/11/COLLADASchema' version='1.4.1'>\n"
              "<library_geometries><geometry id='g'><mesh>\n<source id='p'><float_array id='pa' count='%d'>"
              % (3 * len(points)))
    out.write(" ".join(f"{x} {y} 0" for x, y in points))
    out.write("</float_array><technique_common><accessor source='#pa' count='%d' stride='3'/></technique_common>"
              "</source>\n<vertices id='v'><input semantic='POSITION' source='#p'/></vertices>\n"
              "<triangles count='%d'><input semantic='VERTEX' source='#v' offset='0'/><p>" % (len(points), len(triangles)))
    out.write(" ".join(f"{i} {j} {k}" for i, j, k in triangles))
    out.write("</p></triangles></mesh></geometry></library_geometries>\n<library_visual_scenes><visual_scene id='vs'>"
              "<node><instance_geometry url='#g'/></node></visual_scene></library_visual_scenes>\n"
              "<scene><instance_visual_scene url='#vs'/></scene></COLLADA>\n")

with open(f"{work}/repeated.stl", "wb") as out:
    out.write(b" " * 80 + struct.pack("<I", 1000000))
    out.write(struct.pack("<12fH", 0, 0, 1, -2, -2, 0, 2, -2, 0, 0, 2, 0, 0) * 1000000)

with open(f"{work}/faces.wrl", "w") as out:
    out.write("#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] }\n"
              "coordIndex [" + "0 1 2 -1 " * 1000000 + "] } }\n")

with open(f"{work}/mtllibs.obj", "w") as out:
    out.write("".join(f"mtllib lib{i}.mtl\n" for i in range(200000)))
    out.write("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")

with open(f"{work}/deep.dae", "w") as out:
    depth = 100000
    out.write("<?xml version='1.0'?>\n<COLLADA><library_visual_scenes><visual_scene id='vs'>\n")
    out.write("<node>" * depth + "</node>" * depth)
    out.write("</visual_scene></library_visual_scenes><scene><instance_visual_scene url='#vs'/></scene></COLLADA>\n")
EOF

# The figures of one run: "wall-s peak-MB" from /usr/bin/time, then the first line of the tool's output.
measure() {
    local output="$1"
    shift
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > "$output" 2>&1 || true
    read -r wall kilobytes < <(tail -n 1 "$work/time.txt")
    printf '%6.2f s %7.1f MB' "$wall" "$(awk -v k="$kilobytes" 'BEGIN { print k / 1024 }')"
}

files=(grid.dae grid.obj grid.stl repeated.stl faces.wrl mtllibs.obj deep.dae)
echo "== read (telvora-read) and first frame (telvora-render, 160x120)"
for file in "${files[@]}"; do
    printf '%-13s %5.1f MB  read %s' "$file" "$(awk -v b="$(stat -c %s "$work/$file")" 'BEGIN { print b / 1048576 }')" \
        "$(measure "$work/read.txt" "$read_tool" "$work/$file")"
    printf '  frame %s' "$(measure "$work/render.txt" "$render_tool" "$work/$file" --out "$work/frame.jpg" --size 160x120)"
    printf '  %s\n' "$(grep -m1 -E "error|nodes" "$work/read.txt" | cut -c1-90)"
done

# Another reader of the same meshes, where one is installed (Debian's assimp-utils): its "info" reads a file.
if command -v assimp > /dev/null; then
    echo "== the same grids read by another reader (assimp info)"
    for file in grid.dae grid.obj grid.stl; do
        printf '%-13s read %s\n' "$file" "$(measure "$work/other.txt" assimp info "$work/$file")"
    done
fi

echo "== first frame through the service (telvora-page, 160x120)"
(
    # shellcheck source=scripts/service-start.sh
    source scripts/service-start.sh
    start_service "${TELVORA_SERVICE:-build/bin/telvora-service}"
    for file in "${files[@]}"; do
        start=$(date +%s.%N)
        "$page" "$work/$file" --out "$work/page.jpg" --size 160x120 --address "$address" > "$work/page.txt" 2>&1 || true
        end=$(date +%s.%N)
        read -r _ rss _ < <(python3 scripts/service_tree.py "$pid")
        printf '%-13s first frame %6.2f s, service and workers RSS after %7.1f MB  %s\n' "$file" \
            "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" \
            "$(head -n 1 "$work/page.txt" | cut -c1-70)"
    done
)
