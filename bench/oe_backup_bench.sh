#!/usr/bin/env bash
# Runs oe_backup_bench.py with a warm wineserver of the build tree's own prefix, as
# the test suite does: bench/oe_backup_bench.sh [MiB]   (ZENTAVO_BUILD selects the tree)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../scripts/wine-env.sh"
zentavo_make_prefix
export ZENTAVO_BUILD
zentavo_warm_wineserver
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
python3 "$here/oe_backup_bench.py" "$@"
