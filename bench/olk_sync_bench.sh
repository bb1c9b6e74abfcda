#!/usr/bin/env bash
# Runs olk_sync_bench.py with a warm wineserver of the build tree's own prefix, as
# the test suite does: bench/olk_sync_bench.sh [items] [runs]   (ZENTAVO_BUILD selects the tree)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-env.sh"
python3 "$here/olk_sync_bench.py" "$@"
