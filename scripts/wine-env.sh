# Sourced by the scripts that run programs under Wine: sets the project's own
# prefix (never ~/.wine) and creates it on first use, with the demo device
# folder mapped as removable drive E:.
ZENTAVO_ROOT=${ZENTAVO_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
ZENTAVO_BUILD=${ZENTAVO_BUILD:-$ZENTAVO_ROOT/build}
export WINEPREFIX=${WINEPREFIX:-$ZENTAVO_BUILD/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
# No Mono or Gecko installers, no menu entries on the Linux desktop.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=;winemenubuilder.exe=}
ZENTAVO_DEVICE=${ZENTAVO_DEVICE:-$ZENTAVO_BUILD/demo-device}

zentavo_prefix_ready() {
  [ -f "$WINEPREFIX/.zentavo-ready" ]
}

zentavo_make_prefix() {
  zentavo_prefix_ready && return 0
  mkdir -p "$ZENTAVO_BUILD"
  (
    flock 9
    zentavo_prefix_ready && exit 0
    echo "==> creating Wine prefix $WINEPREFIX (first use, about a minute)"
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    mkdir -p "$ZENTAVO_DEVICE/Personal Data" "$ZENTAVO_DEVICE/ZentavoSettings"
    ln -sfn "$ZENTAVO_DEVICE" "$WINEPREFIX/dosdevices/e:"
    # Wine answers DRIVE_REMOVABLE for a drive whose type is "floppy".
    wine reg add 'HKLM\Software\Wine\Drives' /v e: /t REG_SZ /d floppy /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.zentavo-ready"
  ) 9>"$ZENTAVO_BUILD/.wineprefix.lock"
}
