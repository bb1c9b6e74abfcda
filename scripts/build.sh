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
# ZENTAVO_TARGETS="a b" builds only those targets (and what they need).
targets=()
for t in ${ZENTAVO_TARGETS:-}; do targets+=(--target "$t"); done
echo "==> building (MinGW-w64, ${ZENTAVO_JOBS:-$(nproc)} jobs)"
cmake --build "$build" -j "${ZENTAVO_JOBS:-$(nproc)}" "${targets[@]}" -- --no-print-directory -s
