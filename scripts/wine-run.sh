#!/usr/bin/env bash
# Runs one Windows program under the project's Wine prefix: wine-run.sh PROGRAM [ARGS...]
# The program's output goes through a file: Wine's helper processes
# (services, explorer) outlive it and would otherwise hold the caller's pipe open.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
zentavo_fixed_layout "$@"
zentavo_make_prefix
log=$(mktemp "${TMPDIR:-/tmp}/zentavo-wine.XXXXXX")
trap 'rm -f "$log"' EXIT
wine "$@" >"$log" 2>&1 </dev/null
rc=$?
cat "$log"
exit $rc
