#!/usr/bin/env bash
# Saves the whole X screen of $DISPLAY as a PNG: screenshot.sh OUT.png
set -euo pipefail
out=$1
mkdir -p "$(dirname "$out")"
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$out" 2>/dev/null
