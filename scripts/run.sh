#!/usr/bin/env bash
# Sets up a fresh machine, builds Tarnwell and starts the desktop program.
# Installs and builds only what the programs need (no tests, no benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWELL_BUILD_TESTS=OFF -DTARNWELL_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)"
exec build/bin/tarnwell "$@"
