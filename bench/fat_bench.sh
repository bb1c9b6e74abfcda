#!/usr/bin/env bash
# Runs fat_bench.py with a warm wineserver of the build tree's own prefix, as
# the test suite does: bench/fat_bench.sh [MiB]   (ZENTAVO_BUILD selects the tree)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-env.sh"
python3 "$here/fat_bench.py" "$@"
