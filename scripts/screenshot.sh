#!/usr/bin/env bash
# Saves the whole X screen of $DISPLAY as a PNG: screenshot.sh OUT.png
# (8 bits a channel; scripts/checks.py reads its pixels from it).
set -euo pipefail
out=$1
mkdir -p "$(dirname "$out")"
xwd -root -silent | xwdtopnm 2>/dev/null | pnmdepth 255 | pnmtopng > "$out" 2>/dev/null
