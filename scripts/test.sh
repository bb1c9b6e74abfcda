#!/usr/bin/env bash
# Sets the machine up, builds, and runs every test executable under Wine
# inside one Xvfb display. Ends with the line "N passed, N failed".
# Extra arguments go to ctest (for example -R zip).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ZENTAVO_BUILD=${ZENTAVO_BUILD:-$root/build}

"$root/scripts/setup.sh"
"$root/scripts/build.sh"
source "$root/scripts/wine-env.sh"
zentavo_make_prefix

results=$ZENTAVO_BUILD/test-results
rm -f "$results"/*.xml "$ZENTAVO_BUILD"/Testing/Temporary/LastTest*.log
mkdir -p "$results"

echo "==> running tests under Wine"
set +e
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  source "$0/scripts/wine-env.sh"
  zentavo_warm_wineserver   # one warm wineserver for all tests
  ctest --test-dir "$ZENTAVO_BUILD" --output-on-failure -j "$(nproc)" "${@}"
  rc=$?
  wineserver -k >/dev/null 2>&1
  exit $rc' "$root" "$@"
ctest_rc=$?
set -e

python3 "$root/scripts/test_summary.py" "$ZENTAVO_BUILD"
summary_rc=$?
[ $ctest_rc -eq 0 ] && [ $summary_rc -eq 0 ]
