#!/usr/bin/env bash
# Sets up, builds the release configuration and starts the service in the foreground; it prints the address
# it listens on. Arguments go to the service (e.g. --port 0 for a free port).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVORA_TESTS=ON \
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$PWD/build/bin"
cmake --build build/release -j "$(nproc)"
exec build/bin/telvora-service "$@"
