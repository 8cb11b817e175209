#!/usr/bin/env bash
# Times one clean CI run: clones COMMIT (default HEAD) of this repository into a fresh temporary folder and
# runs its CI there with ccache off (a cold compiler cache), on every core this process may use with as many
# jobs (TELVORA_CI_CORES names others, as "0-7" or "2,3"). Prints the machine's load before and after, and for
# each stage (setup, sanitizer build, release build, ctest (with the sweeps), fuzz build, fuzz runs) its wall and
# CPU time, then the totals; then the ten slowest ctest entries of both trees and each entry over
# three minutes, and whether the run kept to ten minutes. The goal holds on eight idle cores: the run within
# 600 s and every entry within 180 s. A commit whose scripts/test.sh prints no stage lines of its own is run
# stage by stage as that test.sh ran it. The clone is removed at the end; the run's whole output is kept in
# $TMPDIR/telvora-ci-times.log.
#
#   scripts/ci-times.sh [COMMIT]
set -euo pipefail
. "$(dirname "$0")/usage.sh"
here="$(cd "$(dirname "$0")/.." && pwd)"
commit="$(git -C "$here" rev-parse --verify "${1:-HEAD}^{commit}")"
work="$(mktemp -d)"
log="${TMPDIR:-/tmp}/telvora-ci-times.log"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

git clone --quiet --no-checkout "$here" "$work/telvora"
git -C "$work/telvora" checkout --quiet "$commit"
# The tests find the shared corpus beside the project, as CI does.
[[ -d "$here/../shared" ]] && ln -s "$(cd "$here/../shared" && pwd)" "$work/shared"
cores="${TELVORA_CI_CORES:-$(taskset -pc $$ | sed 's/.*: //')}"
count=0
for part in ${cores//,/ }; do
  if [[ "$part" == *-* ]]; then count=$((count + ${part#*-} - ${part%-*} + 1)); else count=$((count + 1)); fi
done
echo "ci-times: $(git -C "$work/telvora" log -1 --format='%h %s' "$commit")"
echo "ci-times: cores $cores, $count jobs, ccache off; load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# As .ci/run: a missing corpus or a skip fails.
export CI=1 CCACHE_DISABLE=1 TELVORA_JOBS="$count" FUZZ_JOBS="$count"
cd "$work/telvora"
if grep -q 'scripts/stages.sh' scripts/test.sh; then
  taskset -c "$cores" ./scripts/test.sh >"$log" 2>&1 || { tail -30 "$log"; exit 1; }
  grep '^stage ' "$log"
else
  # The stages of a test.sh that predates its own stage lines, with the same commands.
  source "$here/scripts/stages.sh"
  {
    run() { taskset -c "$cores" "$@"; }
    sanitizer() {
      run cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTELVORA_SANITIZE=ON -DTELVORA_TESTS=ON
      run cmake --build build/test -j "$count"
    }
    release() {
      run cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVORA_TESTS=ON \
        -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$PWD/build/bin"
      run cmake --build build/release -j "$count"
    }
    fuzz_build() {
      CC=clang CXX=clang++ run cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTELVORA_FUZZ=ON \
        -DTELVORA_TESTS=OFF
      run cmake --build build/fuzz -j "$count" --target fuzz-targets
    }
    stage setup run ./scripts/setup.sh
    stage "sanitizer build" sanitizer
    stage "release build" release
    stage ctest run ctest --test-dir build/test --output-on-failure -j "$count"
    stage "fuzz build" fuzz_build
    stage "fuzz runs" run ./scripts/fuzz.sh all 10
    stage_total
  } >"$log" 2>&1 || { tail -30 "$log"; exit 1; }
  grep '^stage ' "$log"
fi
# ctest's lines "  12/140 Test  #37: tools.3 ....   Passed  123.45 sec" of both trees (a name counts once).
entries="$(awk '/Test +#[0-9]+: / && !seen[$4]++ { for (i = 1; i <= NF; i++) if ($i == "sec") print $(i - 1), $4 }' "$log")"
echo "ci-times: slowest ctest entries:"
sort -rn <<<"$entries" | head -10 | awk '{ printf "  %8.1f s  %s\n", $1, $2 }'
over="$(awk '$1 > 180' <<<"$entries" | sort -rn)"
if [[ -n "$over" ]]; then
  echo "ci-times: entries over 180 s:"
  awk '{ printf "  %8.1f s  %s\n", $1, $2 }' <<<"$over"
else
  echo "ci-times: every entry within 180 s"
fi
total="$(awk '/^stage total/ { print $4 }' "$log")"
awk -v t="$total" 'BEGIN { printf "ci-times: total %s s, %s the 600 s\n", t, (t <= 600 ? "within" : "past") }'
echo "ci-times: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
