#!/usr/bin/env bash
# Inside an X display: starts E:\Zentavo.exe from the demo device and, when
# ZENTAVO_HEADLESS is set, saves a screenshot after ZENTAVO_DEMO_SECONDS.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/wine-env.sh"
seconds=${ZENTAVO_DEMO_SECONDS:-15}

zentavo_warm_wineserver
cd "$ZENTAVO_DEVICE"
wine 'E:\Zentavo.exe' "$@" </dev/null >"$ZENTAVO_BUILD/demo.log" 2>&1 &
pid=$!
if [ -n "${ZENTAVO_HEADLESS:-}" ]; then
  # Nobody is there to press Accept: a small program clicks it when the
  # agreement shows (the first run only).
  python3 "$root/scripts/demo-accept.py" &
  accept=$!
fi
if [ -n "${ZENTAVO_HEADLESS:-}" ]; then
  # The device's process ends once the copy on the host runs: wait the full
  # time for the main window of that copy.
  sleep "$seconds"
  "$root/scripts/screenshot.sh" "$ZENTAVO_BUILD/screenshots/demo.png"
  echo "==> screenshot: $ZENTAVO_BUILD/screenshots/demo.png"
  kill -0 $pid 2>/dev/null && echo "==> Zentavo.exe still running after ${seconds}s; closing the session"
  kill "$accept" 2>/dev/null
  wineserver -k >/dev/null 2>&1
fi
wait $pid
echo "==> Zentavo.exe ended with exit code $?"
