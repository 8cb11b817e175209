#!/usr/bin/env bash
# Renders every world under the given folders (or the worlds given) with telvora-render on OpenGL (--device 2)
# and on Direct3D 9 (--device 6) and compares the two frames: prints one line per world with the share of
# pixels whose colours differ by more than a quarter of the range (edges a pixel apart, as the two kinds
# place pixel centres, and JPEG noise stay below it), the two exit codes and the world, and at the end the
# worlds whose share is past the tolerance (or that render on one kind only). With -k DIR the frame pairs are kept there as
# NNNN-2.png and NNNN-6.png beside NNNN-diff.png for looking. Both kinds draw each frame at the same world
# time: it starts at 0 and moves on by STEP seconds a frame (--step of telvora-render), so a world that
# moves shows the same moment on both however long their frames take.
# Usage: scripts/compare-devices.sh [-t TOLERANCE] [-f FRAMES] [-s WxH] [-k DIR] [-j JOBS] [-p STEP] DIR|WORLD...
# (defaults 0.03, 3 frames, 160x120, 2 worlds at a time, a step of 0.04 s). TELVORA_RENDER names the tool (default
# build/dev/bin/telvora-render). Needs ImageMagick's compare.
set -u
usage_options=own
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
tolerance=0.03 frames=3 size=160x120 keep="" jobs=2 step=0.04
while getopts "t:f:s:k:j:p:" opt; do
    case $opt in t) tolerance=$OPTARG ;; f) frames=$OPTARG ;; s) size=$OPTARG ;; k) keep=$OPTARG ;;
        j) jobs=$OPTARG ;; p) step=$OPTARG ;; *) usage_refuse "unknown option" ;; esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || usage_refuse "no folder or world given"
render=${TELVORA_RENDER:-build/dev/bin/telvora-render}
[ -x "$render" ] || { echo "no $render" >&2; exit 2; }
command -v compare >/dev/null || { echo "compare missing: apt-get install imagemagick" >&2; exit 2; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
[ -n "$keep" ] && mkdir -p "$keep"
find "$@" -type f \( -name '*.wrl' -o -name '*.wrl.gz' -o -name '*.wrz' -o -name '*.x3dv' -o -name '*.x3d' \
    -o -name '*.x3dz' \) | sort > "$work/list"

# One world: "NNNN<TAB>difference<TAB>rc2<TAB>rc6<TAB>world".
one() {
    local n=$1 world=$2 rc2 rc6 diff
    timeout 60 "$render" "$world" --out "$work/$n-2.jpg" --size "$size" --frames "$frames" --step "$step" --device 2 \
        > "$work/$n-2.log" 2>&1; rc2=$?
    timeout 60 "$render" "$world" --out "$work/$n-6.jpg" --size "$size" --frames "$frames" --step "$step" --device 6 \
        > "$work/$n-6.log" 2>&1; rc6=$?
    if [[ -s "$work/$n-2.jpg" && -s "$work/$n-6.jpg" ]]; then
        # compare prints the count of differing pixels on stderr and exits 1 when the images differ.
        diff=$(compare -metric AE -fuzz 25% "$work/$n-2.jpg" "$work/$n-6.jpg" "$work/$n-diff.png" 2>&1 >/dev/null)
        diff=$(awk -v d="$diff" -v s="$size" 'BEGIN { split(s, wh, "x"); if (d !~ /^[0-9.e+]+$/) print 1;
            else printf "%.4f\n", d / (wh[1] * wh[2]) }')
    else
        diff=missing
    fi
    if [[ -n "$keep" ]]; then
        for k in 2 6; do [[ -s "$work/$n-$k.jpg" ]] && convert "$work/$n-$k.jpg" "$keep/$n-$k.png"; done
        [[ -s "$work/$n-diff.png" ]] && cp "$work/$n-diff.png" "$keep/$n-diff.png"
    fi
    printf '%s\t%s\t%s\t%s\t%s\n' "$n" "$diff" "$rc2" "$rc6" "$world"
}
export -f one
export work render size frames keep step
# Each line "NNNN WORLD" is handed to one as its arguments, never as shell text.
awk '{ printf "%04d %s\n", NR, $0 }' "$work/list" |
    xargs -P "$jobs" -d '\n' -n 1 bash -c 'one "${1%% *}" "${1#* }"' _ | sort > "$work/results"
cat "$work/results"
echo "== differing past $tolerance, or drawn on one kind only"
awk -F'\t' -v t="$tolerance" '$2 == "missing" || $2 + 0 > t || $3 != $4' "$work/results"
