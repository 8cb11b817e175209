#!/bin/sh
# The layer check against a copy of a few files: it passes on the copy as it is, and fails on an upward
# include between node components, a component the order does not place, a device-kind test in a node or
# in other neutral code (a kind() comparison, a private kind constant, movieDevice(), isDirect3D9Device()), a
# Direct3D 9 type in neutral code, an upward include between layers, an include against the platform floors,
# a platform folder without a floor and two declarations on one line of the browser's header, each planted
# alone. It passes on the real tree too.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
fail() {
    echo "FAIL: $1"
    status=1
}

# A fresh copy: the script, the browser's header it measures, and one file of a low and of a high node
# component and of a low layer.
fresh() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree/scripts" "$work/tree/src/nodes/geometry" "$work/tree/src/nodes/grouping" "$work/tree/src/vrml" \
        "$work/tree/src/core"
    mkdir -p "$work/tree/src/platform/win32" "$work/tree/src/platform/com"
    cp "$root/scripts/check-layers.sh" "$root/scripts/usage.sh" "$work/tree/scripts/"
    cp "$root/src/core/GPlayer.h" "$work/tree/src/core/"
    cp "$root/src/nodes/geometry/GvColor.cpp" "$work/tree/src/nodes/geometry/"
    cp "$root/src/nodes/grouping/GvGroup.cpp" "$work/tree/src/nodes/grouping/"
    cp "$root/src/vrml/GvNode.cpp" "$work/tree/src/vrml/"
    cp "$root/src/platform/win32/Clock.cpp" "$work/tree/src/platform/win32/"
    cp "$root/src/platform/com/ComTypes.cpp" "$work/tree/src/platform/com/"
}

# expect_failure WHAT FILE LINE: the line appended to the copy's FILE makes the check fail and name FILE.
expect_failure() {
    fresh
    printf '%s\n' "$3" >> "$work/tree/$2"
    if out=$(sh "$work/tree/scripts/check-layers.sh" 2>&1); then
        fail "$1 passed"
    elif ! printf '%s\n' "$out" | grep -q "$2"; then
        fail "$1 failed without naming $2: $out"
    fi
}

fresh
sh "$work/tree/scripts/check-layers.sh" >/dev/null || fail "the copy as it is fails"

expect_failure "an upward include between node components" src/nodes/geometry/GvColor.cpp \
    '#include "nodes/grouping/GvGroup.h"'
expect_failure "a device-kind test" src/nodes/grouping/GvGroup.cpp \
    'static bool gl(GRenderState& state) { return state.kind() == GRenderDevice::kKindOpenGL; }'
expect_failure "a Direct3D 9 kind constant" src/nodes/grouping/GvGroup.cpp \
    'constexpr int32_t kD3D = GRenderDevice::kKindDirect3D9;'
expect_failure "an unchecked cast to the OpenGL traversal" src/nodes/grouping/GvGroup.cpp \
    'static void f(GTraversal& t) { static_cast<GglRenderTraversal*>(&t)->depth = 0; }'
expect_failure "an upward include between layers" src/vrml/GvNode.cpp '#include "nodes/grouping/GvGroup.h"'
expect_failure "a device-kind test outside the nodes" src/vrml/GvNode.cpp \
    'static bool gl(GRenderState& state) { return state.kind() == 2; }'
expect_failure "a private kind constant" src/vrml/GvNode.cpp 'constexpr int32_t kOpenGL = 2;'
expect_failure "asking for the movie device" src/nodes/grouping/GvGroup.cpp \
    'static bool movies(GRenderState& state) { return state.movieDevice() != nullptr; }'
expect_failure "asking whether the device is Direct3D 9" src/vrml/GvNode.cpp \
    'static bool d3d(GvBrowserViewServices& view) { return view.isDirect3D9Device(); }'
expect_failure "a Direct3D 9 type in neutral code" src/nodes/geometry/GvColor.cpp 'struct IDirect3DTexture9;'
expect_failure "an include from a higher platform floor" src/platform/win32/Clock.cpp \
    '#include "platform/com/ComTypes.h"'
expect_failure "an include between platform folders on one floor" src/platform/com/ComTypes.cpp \
    '#include "platform/wgl/Wgl.h"'
expect_failure "two declarations on one header line" src/core/GPlayer.h 'void lockPacked(); void unlockPacked();'
expect_failure "a browser header past 300 lines" src/core/GPlayer.h "$(printf '//\n%.0s' $(seq 1 301))"

fresh
mkdir -p "$work/tree/src/nodes/unplaced"
cp "$root/src/nodes/geometry/GvColor.cpp" "$work/tree/src/nodes/unplaced/"
sh "$work/tree/scripts/check-layers.sh" >/dev/null 2>&1 && fail "a component without a place passed"

fresh
mkdir -p "$work/tree/src/platform/unplaced"
cp "$root/src/platform/win32/Clock.cpp" "$work/tree/src/platform/unplaced/"
sh "$work/tree/scripts/check-layers.sh" >/dev/null 2>&1 && fail "a platform folder without a floor passed"

sh "$root/scripts/check-layers.sh" || fail "the real tree fails"
[ $status -eq 0 ] && echo "check-layers: all cases as expected"
exit $status
