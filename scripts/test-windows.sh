#!/usr/bin/env bash
# Builds the engine, the CLI and their tests for Windows (mingw-w64) and runs
# the tests under Wine: headless, WINEDEBUG=-all, in a private prefix below
# the build folder (made on the first run, about 10 s). scripts/test.sh calls
# it after the Linux suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-windows.sh >/dev/null
export WINEPREFIX="${TARNWELL_WINEPREFIX:-$PWD/build-windows/wineprefix}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# No display: Wine's console programs need none (the engine's warning box is
# replaced by the tests' handler).
unset DISPLAY WAYLAND_DISPLAY
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNWELL_BUILD_TESTS=ON -DTARNWELL_BUILD_BENCH=OFF -DTARNWELL_BUILD_PROGRAM=OFF ${TARNWELL_CMAKE_ARGS:-}
cmake --build build-windows -j "$(nproc)"
mkdir -p "$WINEPREFIX"
timeout 300 wineboot --init >/dev/null 2>&1 || true
status=0
(cd build-windows && timeout 2400 ctest --output-on-failure --timeout 600) || status=$?
# The prefix's server would otherwise outlive the suite.
timeout 60 wineserver -k >/dev/null 2>&1 || true
exit "$status"
