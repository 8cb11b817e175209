#!/usr/bin/env bash
# Times one clean CI run on two cores: clones COMMIT (default HEAD) of this repository into a fresh
# temporary folder and runs its CI there with ccache off, pinned to two cores (taskset) with two jobs. Prints
# the machine's load before and after, and for each stage (setup, sanitizer build, release build, ctest,
# release ctest, fuzz build, fuzz runs) its wall and CPU time, then the totals. A commit whose scripts/test.sh
# prints no stage lines of its own is run stage by stage as that test.sh ran it. The clone is removed at the end; the run's
# whole output is kept in $TMPDIR/telvora-ci-times.log.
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
# The last two cores this process may use (TELVORA_CI_CORES names others, as "2,3").
cpus=()
for part in $(taskset -pc $$ | sed 's/.*: //' | tr ',' ' '); do
  if [[ "$part" == *-* ]]; then cpus+=($(seq "${part%-*}" "${part#*-}")); else cpus+=("$part"); fi
done
cores="${TELVORA_CI_CORES:-${cpus[-2]},${cpus[-1]}}"
echo "ci-times: $(git -C "$work/telvora" log -1 --format='%h %s' "$commit")"
echo "ci-times: cores $cores, 2 jobs, ccache off; load before: $(cut -d' ' -f1-3 /proc/loadavg)"

export CCACHE_DISABLE=1 TELVORA_JOBS=2 FUZZ_JOBS=2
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
      run cmake --build build/test -j 2
    }
    release() {
      run cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVORA_TESTS=ON \
        -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$PWD/build/bin"
      run cmake --build build/release -j 2
    }
    fuzz_build() {
      CC=clang CXX=clang++ run cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTELVORA_FUZZ=ON \
        -DTELVORA_TESTS=OFF
      run cmake --build build/fuzz -j 2 --target fuzz-targets
    }
    stage setup run ./scripts/setup.sh
    stage "sanitizer build" sanitizer
    stage "release build" release
    stage ctest run ctest --test-dir build/test --output-on-failure -j 2
    stage "fuzz build" fuzz_build
    stage "fuzz runs" run ./scripts/fuzz.sh all 10
    stage_total
  } >"$log" 2>&1 || { tail -30 "$log"; exit 1; }
  grep '^stage ' "$log"
fi
echo "ci-times: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
