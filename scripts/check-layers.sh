#!/bin/sh
# Prints file:line: include for every #include "..." in src/ that reaches a folder later in the layer order
# than the including file's own folder, and exits 1 when it prints anything. Keep the order the same as the
# README's Layout table. It also fails when the browser's header grows past 300 lines or 15 includes: callers
# reach the browser's jobs through their accessors instead of forwards on the browser.
set -eu
cd "$(dirname "$0")/.."

facade=src/core/GPlayer.h
facade_lines=$(wc -l < "$facade")
facade_includes=$(grep -c '^[ \t]*#[ \t]*include' "$facade" || true)
if [ "$facade_lines" -gt 300 ] || [ "$facade_includes" -gt 15 ]; then
    echo "$facade: $facade_lines lines, $facade_includes includes (at most 300 and 15)"
    exit 1
fi

order="platform base io media vrml traversal geometry nodes navigation script device/opengl core formats server tools"

found=$(find src -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.y' \) | LC_ALL=C sort | xargs awk -v order="$order" '
function layer(path,    parts, n, name) {
    n = split(path, parts, "/")
    if (n < 2)
        return ""
    name = parts[1]
    if (name == "device" && n > 2)
        name = parts[1] "/" parts[2]
    return name
}
BEGIN {
    n = split(order, names, " ")
    for (i = 1; i <= n; ++i)
        rank[names[i]] = i
}
FNR == 1 {
    own = layer(substr(FILENAME, 5))
}
/^[ \t]*#[ \t]*include[ \t]*"/ {
    target = $0
    sub(/^[^"]*"/, "", target)
    sub(/".*$/, "", target)
    to = layer(target)
    if ((own in rank) && (to in rank) && rank[to] > rank[own]) {
        print FILENAME ":" FNR ": " target
    }
}
')
[ -z "$found" ] && exit 0
printf '%s\n' "$found"
exit 1
