#!/usr/bin/env bash
# The CI run. Checks includes against the layer order and sets up; builds the sanitizer tree (build/test:
# clang with AddressSanitizer and UBSan, linked by lld; the engine, the tools and fuzz-all at -O1 with
# libFuzzer coverage, the tests' own code at -O0) and the release configuration that scripts/run.sh uses
# (build/release: GCC, the engine, the tools and the benches optimised, and the tools' test binary, its own
# code at -O0); runs every test in the sanitizer tree but the sweeps, the long entries split in shards so
# that every core stays busy, and the sweeps in the release tree, which run each tool several times a world;
# runs each fuzz target for 10 s (as many targets at
# once as there are cores). The "fuzz build" stage only checks that
# fuzz-all is up to date: the sanitizer build made it. Each stage prints a line with its wall and CPU time,
# and the last line their totals.
# TELVORA_JOBS sets the parallelism (default: the number of cores).
# The sanitizer tree's entries and the release tree's sweeps run side by side in the stage "ctest".
# Usage: scripts/test.sh
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
source scripts/stages.sh
source scripts/sanitizer-tree.sh
jobs="${TELVORA_JOBS:-$(nproc)}"

# A stage's commands run inside `stage`'s `||`, where `set -e` does not act: each function chains them with &&.
setup() {
  ./scripts/check-layers.sh && ./scripts/setup.sh test
}
sanitizer_build() {
  sanitizer_configure && cmake --build "$sanitizer_tree" -j "$jobs"
}
release_build() {
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVORA_TESTS=ON \
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$PWD/build/bin" &&
    cmake --build build/release -j "$jobs" --target tools_tests telvora-benches
}
# ctest starts the entries that took longest in the tree's last run first; a clean clone starts from the
# times of a run kept beside the tests (tests/ctest-costs-*.txt), so that short entries, not long ones
# started last, end the run.
seed_costs() {
  mkdir -p "$1/Testing/Temporary" &&
    { [[ -f "$1/Testing/Temporary/CTestCostData.txt" ]] || cp "$2" "$1/Testing/Temporary/CTestCostData.txt"; }
}
# The release tree runs the sweeps that run the tools several times on every world (the back ends' frame
# comparison, the corpus round trip); every other entry runs in the sanitizer tree.
release_tests() {
  seed_costs build/release tests/ctest-costs-release.txt &&
  ctest --test-dir build/release --output-on-failure -j "$jobs" -R '^sweeps([.]|$)'
}
tests() {
  local status=0
  seed_costs "$sanitizer_tree" tests/ctest-costs-sanitizer.txt || return 1
  ctest --test-dir "$sanitizer_tree" --output-on-failure -j "$jobs" -E '^sweeps([.]|$)' || status=$?
  # ctest shows a skipped entry without its reason; the binaries print each skipped case with it.
  grep -h '^skipped ' "$sanitizer_tree/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u || true
  return "$status"
}

# The sweeps run beside the sanitizer tree's entries, filling the cores its last long shards leave idle; their
# output follows the sanitizer tree's.
tests_and_sweeps() {
  local status=0 sweeps_log sweeps_pid
  sweeps_log="$(mktemp)" || return 1
  release_tests >"$sweeps_log" 2>&1 &
  sweeps_pid=$!
  tests || status=$?
  wait "$sweeps_pid" || status=$?
  echo "--- release tree: the sweeps"
  cat "$sweeps_log"
  rm -f "$sweeps_log"
  return "$status"
}

stage setup setup
stage "sanitizer build" sanitizer_build
stage "release build" release_build
stage ctest tests_and_sweeps
stage "fuzz build" env FUZZ_BUILD_ONLY=1 FUZZ_JOBS="$jobs" ./scripts/fuzz.sh all 10
stage "fuzz runs" env FUZZ_JOBS="$jobs" ./scripts/fuzz.sh all 10
stage_total
