#!/usr/bin/env bash
# Sets up, builds the release configuration and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVORA_TESTS=ON \
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$PWD/build/bin"
cmake --build build/release -j "$(nproc)"
exec build/bin/telvora-selfcheck "$@"
