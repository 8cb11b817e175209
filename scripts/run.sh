#!/usr/bin/env bash
# Sets up, builds what the service needs (the engine, telvora-service and the tools telvora-page,
# telvora-render and telvora-read, no tests) in build/release and starts the service in the foreground; it
# prints the address it listens on.
#
# Usage: scripts/run.sh [OPTIONS] [-- SERVICE ARGUMENTS]
#   --jobs N         the build's parallelism (default TELVORA_JOBS, else the number of cores)
#   --port N         the service's port (default 9980; 0 picks a free one)
#   --workers N      the service's worker processes (default one per core; 1 serves in one process)
#   --settings FILE  the service's settings file (see docs/service.md)
#   -h, --help       this text
# Everything after "--" goes to the service as it stands. Each stage (setup, configure, the service's build,
# the tools' build, start) prints a line when it starts and when it ends, with its time; while a build runs a
# progress line comes every 10 s. The build's own output goes to build/release/build.log.
set -euo pipefail
usage_options=own
. "$(dirname "$0")/usage.sh"
cd "$(dirname "$0")/.."

jobs="${TELVORA_JOBS:-$(nproc)}"
service_args=()
while (($#)); do
  case "$1" in
    --jobs)
      (($# >= 2)) || usage_refuse "--jobs needs a number"
      jobs="$2"
      shift 2
      ;;
    --jobs=*)
      jobs="${1#--jobs=}"
      shift
      ;;
    --port | --workers | --settings)
      (($# >= 2)) || usage_refuse "$1 needs a value"
      service_args+=("$1" "$2")
      shift 2
      ;;
    --)
      shift
      service_args+=("$@")
      break
      ;;
    *)
      usage_refuse "unknown argument '$1'"
      ;;
  esac
done
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  usage_refuse "--jobs takes a positive number, not '$jobs'"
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

# Builds the targets given, printing "[done/total] steps" every 10 s instead of ninja's lines.
build() {
  local log=build/release/build.log
  local before
  before=$(wc -l <"$log")
  cmake --build build/release -j "$jobs" "$@" >>"$log" 2>&1 &
  local builder=$! last=$SECONDS status=0
  while kill -0 "$builder" 2>/dev/null; do
    sleep 1
    if ((SECONDS - last >= 10)); then
      last=$SECONDS
      local steps
      steps="$(tail -n +$((before + 1)) "$log" | grep -o '^\[[0-9]*/[0-9]*\]' | tail -1 | tr -d '[]' || true)"
      echo "run: $stage_name: ${steps:-0/?} steps ($(duration $((SECONDS - start))) elapsed)"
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
: >build/release/build.log
stage "build the service ($jobs jobs)"
build --target telvora-service
stage "build the tools ($jobs jobs)"
build --target telvora-page --target telvora-render --target telvora-read
stage "start"
exec build/bin/telvora-service "${service_args[@]}"
