#!/usr/bin/env bash
# Builds fuzz-all and runs the fuzz targets: the long runs by hand, the bounded ones in CI.
#
#   scripts/fuzz.sh [TARGET|all] [SECONDS]
#
# TARGET is a name from tests/fuzz/targets.list (default: all of them); SECONDS is the time per target
# (default 60). All targets run at once, up to one per core (FUZZ_JOBS overrides the count). With
# FUZZ_BUILD_ONLY=1 the script only builds fuzz-all.
#
# The binary lives in the sanitizer tree that the tests use (build/test, see scripts/sanitizer-tree.sh):
# clang with libFuzzer coverage over the whole engine, AddressSanitizer (leak detection on) and UBSan that
# stops at the first report. When scripts/test.sh has built that tree, fuzz-all is up to date; otherwise this
# script builds fuzz-all there (without the tests). Every target lives in that one binary,
# build/test/bin/fuzz-all, which runs the one --target=NAME names (to replay an artifact: fuzz-all
# --target=NAME FILE). The runs keep their findings and what they learnt in build/fuzz/.
#
# A target's runs start from its fixtures (tests/data/fuzz/<TARGET>/), the seed folders named on its line of
# targets.list and what earlier runs learnt (build/fuzz/corpus/<TARGET>/). A crash, leak or stall (an input
# that takes longer than FUZZ_STALL_SECONDS, 120 by default: a hang, not a slow input on a busy machine; the
# summary prints each target's slowest input) is written to build/fuzz/artifacts/<TARGET>/ and makes the script fail;
# build/fuzz/logs/<TARGET>.log holds the run's report. To keep a finding: copy the artifact into
# tests/data/fuzz/<TARGET>/ under a name that says what it shows, and mend the fault; the replay test of the
# same tree (ctest -R fuzz) runs every fixture from then on.
#
# Adding a target (an image reader, the script compiler, the service's command dispatcher ...):
#   1. tests/fuzz/<Name>.cpp defines `int fuzz<Name>(const uint8_t* data, size_t size)` (see FuzzSupport.h
#      for the quiet reporter, the factories, a scratch folder and checks that abort);
#   2. one line in tests/fuzz/targets.list: `<Name> [seed folders relative to the repository]`;
#   3. at least one seed input in tests/data/fuzz/<Name>/.
# Both builds pick the new target up from the list: no CMake or script edit.
set -euo pipefail
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."
source scripts/sanitizer-tree.sh

which="${1:-all}"
seconds="${2:-60}"
jobs="${FUZZ_JOBS:-$(nproc)}"
runs=build/fuzz

mapfile -t lines < <(grep -E '^[A-Za-z]' tests/fuzz/targets.list)
targets=()
declare -A seeds=()
for line in "${lines[@]}"; do
  read -r name rest <<<"$line"
  seeds[$name]="$rest"
  if [ "$which" = all ] || [ "$which" = "$name" ]; then targets+=("$name"); fi
done
if ((${#targets[@]} == 0)); then
  echo "fuzz: no target named $which in tests/fuzz/targets.list" >&2
  exit 2
fi

sanitizer_configure >/dev/null
cmake --build "$sanitizer_tree" -j "$jobs" --target fuzz-all
if [ "${FUZZ_BUILD_ONLY:-0}" = 1 ]; then exit 0; fi

export ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run() {
  local name="$1"
  local corpus="$runs/corpus/$name" artifacts="$runs/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts" "$runs/logs"
  local folders=("$corpus" "tests/data/fuzz/$name")
  for folder in ${seeds[$name]}; do
    [ -d "$folder" ] && folders+=("$folder")
  done
  local status=0
  "$sanitizer_tree/bin/fuzz-all" --target="$name" -max_total_time="$seconds" -max_len=65536 -timeout="${FUZZ_STALL_SECONDS:-120}" -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "${folders[@]}" >"$runs/logs/$name.log" 2>&1 || status=$?
  echo "$status" >"$runs/logs/$name.status"
}

# One line per target: its result, speed, slowest input and the coverage it reached.
summary() {
  local name="$1" status="$2" log="$runs/logs/$name.log"
  local speed slowest cover
  speed="$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  slowest="$(grep -o 'stat::slowest_unit_time_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  cover="$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)"
  printf 'fuzz: %-14s %-6s %8s execs/s  slowest %3s s  %s\n' "$name" "$status" "${speed:-?}" "${slowest:-?}" \
    "${cover:-}"
}

for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  rm -f "$runs/logs/$name.status"
  run "$name" &
done
wait
failed=0
for name in "${targets[@]}"; do
  if [ "$(cat "$runs/logs/$name.status" 2>/dev/null)" = 0 ]; then
    summary "$name" ok
  else
    summary "$name" FAILED
    grep -E 'ERROR|SUMMARY|fuzz check failed' "$runs/logs/$name.log" | head -5 || true
    failed=1
  fi
done
exit "$failed"
