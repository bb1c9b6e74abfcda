#!/usr/bin/env bash
# Saves the whole X screen of $DISPLAY as a PNG: screenshot.sh OUT.png
# (8 bits a channel; scripts/checks.py reads its pixels from it). The screen
# is read in one piece by screen_grab.py (see there why not with xwd).
set -euo pipefail
out=$1
mkdir -p "$(dirname "$out")"
python3 "$(dirname "${BASH_SOURCE[0]}")/screen_grab.py" | pnmtopng > "$out.part" 2>/dev/null
mv "$out.part" "$out"
