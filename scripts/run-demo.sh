#!/usr/bin/env bash
# Sets the machine up, builds, puts the suite on the demo device (drive E:
# of the project's Wine prefix, a removable drive) and starts Zentavo.exe
# from there, as a user would. With no X display it runs under Xvfb and
# saves a screenshot to build/screenshots/demo.png.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ZENTAVO_BUILD=${ZENTAVO_BUILD:-$root/build}
source "$root/scripts/wine-env.sh"
zentavo_fixed_layout "$@"

"$root/scripts/setup.sh"
# Only what the demo needs (the CMake target "demo"), so the main window
# shows before any test executable is built; ZENTAVO_TARGETS overrides.
ZENTAVO_TARGETS=${ZENTAVO_TARGETS:-demo} "$root/scripts/build.sh"
zentavo_make_prefix

echo "==> copying the suite onto the demo device $ZENTAVO_DEVICE (E:)"
cp "$ZENTAVO_BUILD"/bin/Zentavo.exe "$ZENTAVO_DEVICE/"
# Wine lists no USB devices: the described device tree names E: as a stick.
cp "$root/scripts/demo-device.tree" "$ZENTAVO_BUILD/demo-device.tree"
wine reg add 'HKCU\Software\Vrokmar\Zentavo\HostSim' /v DeviceTree /t REG_SZ \
  /d "Z:$(echo "$ZENTAVO_BUILD/demo-device.tree" | tr / '\\')" /f >/dev/null 2>&1
# The demo computer's Outlook: the fake Outlook of the build registered as
# Outlook's program and, once, the default profile "Outlook" with contacts,
# a calendar and mail (scripts/demo-outlook.txt, made by olkfixture).
wine "$ZENTAVO_BUILD/bin/hostsim_outlook_register.exe" \
  "Z:$(echo "$ZENTAVO_BUILD/outlook/11/OUTLOOK.EXE" | tr / '\\')" >/dev/null 2>&1
if [ ! -f "$WINEPREFIX/drive_c/users/Public/Outlook.pst" ]; then
  wine "$ZENTAVO_BUILD/bin/olkfixture.exe" build "Z:$(echo "$root/scripts/demo-outlook.txt" | tr / '\\')" >/dev/null 2>&1
fi

# What runs in the display: the demo session, or another script over the
# same drive (scripts/help-pictures.sh).
session=${ZENTAVO_DEMO_SESSION:-$root/scripts/demo-session.sh}
if [ -n "${DISPLAY:-}" ] && [ -z "${ZENTAVO_HEADLESS:-}" ]; then
  echo "==> starting E:\\Zentavo.exe on $DISPLAY"
  "$session" "$@"
else
  echo "==> no display: starting E:\\Zentavo.exe under Xvfb"
  ZENTAVO_HEADLESS=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$session" "$@"
fi
