#!/bin/sh
# Prints file:line: include for every #include "..." in src/ that reaches a folder later in the layer order
# than the including file's own folder, and exits 1 when it prints anything. Keep the order the same as the
# layout table in docs/layout.md.
set -eu
cd "$(dirname "$0")/.."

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
