#!/usr/bin/env bash
# Sets up, builds what the service needs (the engine, telvora-service and the tools telvora-page,
# telvora-render and telvora-read, no tests) in build/release and starts the service in the foreground; it
# prints the address it listens on.
#
#   scripts/run.sh [--jobs N] [SERVICE ARGUMENTS] [-- SERVICE ARGUMENTS]
#
# --jobs N (or TELVORA_JOBS) sets the build's parallelism, by default the number of cores. Other arguments,
# and everything after "--", go to the service (e.g. --port 0 for a free port). The build's own output goes
# to build/release/build.log; a progress line comes at least every 30 s.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${TELVORA_JOBS:-$(nproc)}"
service_args=()
while (($#)); do
  case "$1" in
    --jobs)
      jobs="${2:?--jobs needs a number}"
      shift 2
      ;;
    --jobs=*)
      jobs="${1#--jobs=}"
      shift
      ;;
    --)
      shift
      service_args+=("$@")
      break
      ;;
    *)
      service_args+=("$1")
      shift
      ;;
  esac
done
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "run: --jobs takes a positive number, not '$jobs'" >&2
  exit 2
fi

start=$SECONDS
duration() {
  local s=$(($1))
  if ((s >= 60)); then echo "$((s / 60)) min $((s % 60)) s"; else echo "$s s"; fi
}
# Prints the end of the stage before (with its time) and the start of the next.
stage_name="" stage_start=$SECONDS
stage() {
  if [ -n "$stage_name" ]; then
    echo "run: $stage_name done in $(duration $((SECONDS - stage_start))) ($(duration $((SECONDS - start))) elapsed)"
  fi
  stage_name="$1" stage_start=$SECONDS
  echo "run: $stage_name"
}

# Builds the targets given, printing "[done/total] steps" at least every 30 s instead of ninja's lines.
build() {
  local log=build/release/build.log
  cmake --build build/release -j "$jobs" "$@" >>"$log" 2>&1 &
  local builder=$! last=$SECONDS status=0
  while kill -0 "$builder" 2>/dev/null; do
    sleep 1
    if ((SECONDS - last >= 30)); then
      last=$SECONDS
      local steps
      steps="$(grep -o '^\[[0-9]*/[0-9]*\]' "$log" | tail -1 | tr -d '[]' || true)"
      echo "run: build ${steps:-0/?} steps ($(duration $((SECONDS - start))) elapsed)"
    fi
  done
  wait "$builder" || status=$?
  if ((status != 0)); then
    grep -E 'error|FAILED' "$log" | head -20 >&2 || true
    echo "run: the build failed; its output is in $log" >&2
    exit "$status"
  fi
}

stage "setup"
./scripts/setup.sh run
stage "configure"
mkdir -p build/release
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVORA_TESTS=OFF \
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$PWD/build/bin" >build/configure.log 2>&1 ||
  { cat build/configure.log >&2; exit 1; }
stage "build ($jobs jobs)"
: >build/release/build.log
build_start=$SECONDS
build --target telvora-service
echo "run: service built in $(duration $((SECONDS - build_start)))"
build --target telvora-page --target telvora-render --target telvora-read
stage "start"
exec build/bin/telvora-service "${service_args[@]}"
