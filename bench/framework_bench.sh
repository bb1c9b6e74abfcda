#!/usr/bin/env bash
# Messages and windows through the window framework beside the bare Win32
# calls under the same Wine: bench/framework_bench.sh [messages] [windows]
# (counts per round; defaults 20000 and 300). Needs zfw-bench.exe in the
# build; without a display it runs under Xvfb.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
source "$here/bench-env.sh"
bench="$ZENTAVO_BUILD/bin/zfw-bench.exe"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
wine "$bench" messages "${1:-20000}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
wine "$bench" windows "${2:-300}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
