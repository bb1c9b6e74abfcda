#!/usr/bin/env bash
# Makes the help's pictures (resources/app/Images/) from this build: the
# demo's set-up (build, Wine prefix, demo drive E:, Outlook profile), then
# scripts/help-pictures.py under Xvfb in place of the demo session.
# Arguments name the pictures to take again (default: all).
# It runs in a Wine prefix of its own: opening the pages makes Outlook
# profiles and settings that the tests' prefix must not have.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ZENTAVO_BUILD=${ZENTAVO_BUILD:-$root/build}
export WINEPREFIX=${ZENTAVO_HELP_PREFIX:-$ZENTAVO_BUILD/wineprefix-help}
export ZENTAVO_HEADLESS=1
export ZENTAVO_TARGETS=${ZENTAVO_TARGETS:-demo WindowList AppMessagePoster oepages_tests ZentavoLaunch launcher_driver hostsim_pl2571 hostsim_plx507 IoctlSetup IoctlSvc sigilbox-host sigilbox sigilbox_template sigilboxie-gallery}
export ZENTAVO_DEMO_SESSION="$root/scripts/help-pictures.py"
exec "$root/scripts/run-demo.sh" "$@"
