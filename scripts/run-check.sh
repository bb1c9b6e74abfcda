#!/usr/bin/env bash
# Runs one check script (scripts/checks.py) as a ctest entry: run-check.sh SCRIPT.py
# It runs on the display and in the Wine prefix that ctest handed it (see
# scripts/wine-env.sh), so its screenshots and its Wine programs meet.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
exec python3 "$@"
