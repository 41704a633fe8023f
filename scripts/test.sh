#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test: the Linux
# suite, then the Windows build of the engine and the CLI under Wine
# (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWELL_BUILD_TESTS=ON -DTARNWELL_BUILD_BENCH=ON
cmake --build build -j "$(nproc)"
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" --timeout 900
cd ..
bash scripts/test-windows.sh
