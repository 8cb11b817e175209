#!/usr/bin/env bash
# Checks includes against the layer order, sets up, builds the test configuration (AddressSanitizer + UBSan) and the release configuration that
# scripts/run.sh uses, tests included as a default configure has them (optimised builds warn differently),
# then runs every test from the test configuration, and the bounded fuzz runs (their own clang tree:
# 10 s per target, as many targets at once as there are cores).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/check-layers.sh
./scripts/setup.sh
jobs="$(nproc)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTELVORA_SANITIZE=ON -DTELVORA_TESTS=ON
cmake --build build/test -j "$jobs"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVORA_TESTS=ON \
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$PWD/build/bin"
cmake --build build/release -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"
./scripts/fuzz.sh all 10
