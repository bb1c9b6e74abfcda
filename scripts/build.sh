#!/usr/bin/env bash
# Configures and builds everything into build/ (binaries in build/bin/).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZENTAVO_BUILD:-$root/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "==> configuring $build"
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
fi
echo "==> building (MinGW-w64, $(nproc) jobs)"
cmake --build "$build" -j "$(nproc)" -- --no-print-directory -s
