#!/usr/bin/env bash
# Configures and builds everything into build/ (binaries in build/bin/).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZENTAVO_BUILD:-$root/build}
# One compiler cache for every build tree and checkout of this machine: paths
# under the checkout are hashed relative to it, so a fresh clone hits too.
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/zentavo-ccache}
export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Configured every time (a second or two): new folders of the tree join the build.
echo "==> configuring $build"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
# ZENTAVO_TARGETS="a b" builds only those targets (and what they need);
# ZENTAVO_FOLDER=ui adds the tests defined in that folder and below it (each
# ctest entry is also the target that builds all it needs).
targets=()
for t in ${ZENTAVO_TARGETS:-}; do targets+=(--target "$t"); done
if [ -n "${ZENTAVO_FOLDER:-}" ]; then
  folder_tests=$(ctest --test-dir "$build" -N -L "^$ZENTAVO_FOLDER\$" | sed -n 's/^ *Test *#[0-9]*: *//p')
  [ -n "$folder_tests" ] || { echo "no tests are defined in $ZENTAVO_FOLDER" >&2; exit 1; }
  for t in $folder_tests; do targets+=(--target "$t"); done
  echo "==> tests of $ZENTAVO_FOLDER: "$folder_tests
fi
echo "==> building (MinGW-w64, ${ZENTAVO_JOBS:-$(nproc)} jobs)"
cmake --build "$build" -j "${ZENTAVO_JOBS:-$(nproc)}" "${targets[@]}" -- --no-print-directory -s
