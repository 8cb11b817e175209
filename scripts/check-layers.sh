#!/bin/sh
# Prints file:line: include for every #include "..." in src/ that reaches a folder later in the layer order
# than the including file's own folder, and the same inside src/nodes for the component order there; prints
# file:line: text for every unchecked cast to the OpenGL traversal in src/nodes, every test of the render
# device's kind outside the back ends and the device factory, and every Direct3D 9 name in the neutral engine
# layers. Exits 1 when it prints anything. Keep the orders the same as the layout section of docs/layout.md.
# It also fails when the browser's header grows past 300 lines or 15 includes: callers reach the browser's jobs
# through their accessors instead of forwards on the browser.
# Inside src/platform it prints every include that does not reach a lower floor of the platform order.
# Usage: scripts/check-layers.sh
set -eu
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."

facade=src/core/GPlayer.h
facade_lines=$(wc -l < "$facade")
facade_includes=$(grep -c '^[ \t]*#[ \t]*include' "$facade" || true)
if [ "$facade_lines" -gt 300 ] || [ "$facade_includes" -gt 15 ]; then
    echo "$facade: $facade_lines lines, $facade_includes includes (at most 300 and 15)"
    exit 1
fi

# Header lines that carry two declarations or more: two statements ended on one line outside braces and
# parentheses (inline bodies, for headers and default arguments do not count). Each gets a line of its own.
packed_lines() {
    find src -type f -name '*.h' | LC_ALL=C sort | xargs awk '
    FNR == 1 { inComment = 0 }
    inComment {
        if (!sub(/^.*\*\//, "")) next
        inComment = 0
    }
    /^[ \t]*#/ { next }
    {
        line = $0
        gsub(/"([^"\\]|\\.)*"/, "\"\"", line)
        gsub(/\047([^\047\\]|\\.)*\047/, "0", line)
        sub(/\/\/.*$/, "", line)
        gsub(/\/\*([^*]|\*+[^*\/])*\*+\//, "", line)
        if (sub(/\/\*.*$/, "", line))
            inComment = 1
        while (gsub(/\{[^{}]*\}|\([^()]*\)/, "", line)) {}
        if (gsub(/;/, ";", line) > 1) {
            text = $0
            sub(/^[ \t]+/, "", text)
            print FILENAME ":" FNR ": two declarations on one line: " text
        }
    }'
}
packed=$(packed_lines)
if [ -n "$packed" ]; then
    printf '%s\n' "$packed"
    exit 1
fi

order="platform base io net media vrml traversal geometry physics nodes navigation script device/opengl device/dx9 core formats server tools"
# The node components, lowest first. A component missing here fails the check until it is given a place.
nodes_order="core time interpolation eventutilities geometry navigation pointingdevicesensor keydevicesensor sound
texturing shape rendering geometry3d geometry2d text environment grouping shaders lighting layering followers
particlesystems picking hanim nurbs spatial cad networking physics"

# Prints file:line: text for every device-kind test in code outside the back ends (src/device) and the device
# factory (src/core/GPlayer.cpp): a kind() call or comparison with a kind code, a private kind constant, the
# back-end questions movieDevice() and isDirect3D9Device(); and for every Direct3D 9 name in the neutral engine
# layers (the media and platform layers and the tools may name them).
neutral_code_faults() {
    find src -type f \( -name '*.h' -o -name '*.cpp' \) ! -path 'src/device/*' ! -path src/core/GPlayer.cpp |
        LC_ALL=C sort | xargs awk '
    FNR == 1 {
        n = split(substr(FILENAME, 5), parts, "/")
        typed = parts[1] ~ /^(base|io|net|vrml|traversal|geometry|physics|nodes|navigation|script|core|formats|server)$/
    }
    function report(what,    line) {
        line = $0
        sub(/^[ \t]+/, "", line)
        print FILENAME ":" FNR ": " what ": " line
    }
    !/^[ \t]*(virtual|static constexpr)/ && /(^|[^A-Za-z0-9_])kind\(\)|kKind(OpenGL|Direct3D9)|([=!]=|[<>]=?) *(GPlayer::)?kDevice(OpenGL|Direct3D9)|kDevice(OpenGL|Direct3D9)[A-Za-z]* *[=!<>]|[.>]getDeviceKind\(|(^|[^A-Za-z0-9_])(movieDevice|isDirect3D9Device)\(|constexpr[^=]*[^A-Za-z0-9_]k(OpenGL|GL|Direct3D9?|D3D9?|DX9?) *= *[0-9]/ {
        report("device-kind test")
        next
    }
    # Direct3D 9 types, functions and constants; members a Part names after the back end (createD3D9) pass.
    typed && /IDirect3D|(^|[^A-Za-z0-9_])D3D|D3D9?[A-Z_]/ {
        report("Direct3D 9 name in neutral code")
    }
    '
}

found=$(find src -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.y' \) | LC_ALL=C sort | xargs awk \
    -v order="$order" -v nodes_order="$(echo $nodes_order)" '
function layer(path,    parts, n, name) {
    n = split(path, parts, "/")
    if (n < 2)
        return ""
    name = parts[1]
    if (name == "device" && n > 2)
        name = parts[1] "/" parts[2]
    return name
}
# The node component of a path below nodes/, "" for any other path.
function component(path,    parts, n) {
    n = split(path, parts, "/")
    return (n > 2 && parts[1] == "nodes") ? parts[2] : ""
}
BEGIN {
    n = split(order, names, " ")
    for (i = 1; i <= n; ++i)
        rank[names[i]] = i
    n = split(nodes_order, names, " ")
    for (i = 1; i <= n; ++i)
        nodeRank[names[i]] = i
}
FNR == 1 {
    own = layer(substr(FILENAME, 5))
    ownComponent = component(substr(FILENAME, 5))
    if (ownComponent != "" && !(ownComponent in nodeRank) && !(ownComponent in unplaced)) {
        unplaced[ownComponent] = 1
        print FILENAME ":1: component " ownComponent " has no place in the node component order"
    }
}
/^[ \t]*#[ \t]*include[ \t]*"/ {
    target = $0
    sub(/^[^"]*"/, "", target)
    sub(/".*$/, "", target)
    to = layer(target)
    if ((own in rank) && (to in rank) && rank[to] > rank[own]) {
        print FILENAME ":" FNR ": " target
    }
    toComponent = component(target)
    if ((ownComponent in nodeRank) && (toComponent in nodeRank) && nodeRank[toComponent] > nodeRank[ownComponent]) {
        print FILENAME ":" FNR ": " target
    }
}
# Nodes reach the OpenGL traversal only through its checked cast.
ownComponent != "" && /static_cast<(const )?G(Gvgl|gl)RenderTraversal *[*&]>/ {
    line = $0
    sub(/^[ \t]+/, "", line)
    print FILENAME ":" FNR ": device-kind test: " line
}
')
# src/platform's folders in floors, lowest first, floors parted by "|": a folder includes only from floors
# below its own, so no two folders include each other. Keep it the same as the platform floors in docs/layout.md.
platform_floors="posix win32 xiot physx | com ffmpeg j2k dds wgl | ddraw | d3d9 | dsound | dshow | loader | openexr"

# Prints file:line: include for every include between src/platform's folders that does not reach a lower
# floor, and the first file of every folder the floors do not place.
check_platform_floors() {
    [ -d src/platform ] || return 0
    find src/platform -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) | LC_ALL=C sort | xargs awk \
        -v floors="$platform_floors" '
function folder(path,    parts, n) {
    n = split(path, parts, "/")
    return (n > 3 && parts[1] == "src" && parts[2] == "platform") ? parts[3] : ""
}
BEGIN {
    n = split(floors, levels, "|")
    for (i = 1; i <= n; ++i) {
        m = split(levels[i], names, " ")
        for (j = 1; j <= m; ++j)
            floor[names[j]] = i
    }
}
FNR == 1 {
    own = folder(FILENAME)
    if (own != "" && !(own in floor) && !(own in unplaced)) {
        unplaced[own] = 1
        print FILENAME ":1: platform folder " own " has no floor in the platform order"
    }
}
/^[ \t]*#[ \t]*include[ \t]*"platform\// {
    target = $0
    sub(/^[^"]*"/, "", target)
    sub(/".*$/, "", target)
    to = folder("src/" target)
    if (to != own && (own in floor) && (to in floor) && floor[to] >= floor[own])
        print FILENAME ":" FNR ": " target " (platform floors)"
}
'
}
found=$(printf '%s\n%s\n%s\n' "$found" "$(neutral_code_faults)" "$(check_platform_floors)" | sed '/^$/d')
[ -z "$found" ] && exit 0
printf '%s\n' "$found"
exit 1
