#!/usr/bin/env bash
# Time to Zentavo.exe's main window from the demo drive and from the host
# copy, beside Wine's notepad.exe: bench/startup.sh [runs]   (default 5; a
# build with Zentavo.exe and hostsim_device.exe; ZENTAVO_BUILD selects the
# tree). Without a display it runs under Xvfb.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
source "$here/bench-env.sh"
python3 "$here/startup.py" "$@"
