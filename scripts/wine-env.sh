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
# Our MAPI stand-in (hostsim/mapi) in place of Wine's own mapi32, which
# keeps no profiles: Wine loads its built-in DLL even when ours lies beside
# the program, so ours is the prefix's system mapi32.dll (see
# zentavo_prefix_system32) and is preferred to the built-in one.
case ";$WINEDLLOVERRIDES;" in
  *";mapi32="*) ;;
  *) WINEDLLOVERRIDES="$WINEDLLOVERRIDES;mapi32=n,b" ;;
esac

# The Wine prefix that belongs to test display N (see scripts/test.sh): the
# project's prefix for the first, a copy of it beside it for every other.
# Windows on two X displays need two wineservers, and a wineserver serves one
# prefix.
zentavo_display_prefix() {
  if [ "$1" = 0 ]; then echo "$WINEPREFIX"; else echo "$WINEPREFIX-display$1"; fi
}

# A test that shows windows runs on the display ctest handed it (resource
# `displays` with id N; scripts/test.sh exports that display as
# ZENTAVO_DISPLAY_N and its prefix as ZENTAVO_PREFIX_N).
if [ -n "${CTEST_RESOURCE_GROUP_0_DISPLAYS:-}" ]; then
  _zentavo_id=${CTEST_RESOURCE_GROUP_0_DISPLAYS#id:}
  _zentavo_id=${_zentavo_id%%,*}
  _zentavo_display=ZENTAVO_DISPLAY_$_zentavo_id
  _zentavo_prefix=ZENTAVO_PREFIX_$_zentavo_id
  if [ -n "${!_zentavo_display:-}" ] && [ -n "${!_zentavo_prefix:-}" ]; then
    export DISPLAY=${!_zentavo_display}
    export WINEPREFIX=${!_zentavo_prefix}
  fi
fi
ZENTAVO_DEVICE=${ZENTAVO_DEVICE:-$ZENTAVO_BUILD/demo-device}

# Debian's Wine starts without its preloader, so nothing keeps the low
# address space free before the loader runs: the loader's own heap lands at a
# random address and, about once in a thousand starts, on the place where
# Windows' shared user data must go (0x7ffe0000). Wine then ends the program
# with exit code 1 before it runs, without a word ("failed to map the shared
# user data" on the err channel). With address-space randomisation off the
# heap starts right after the loader, far below. A script calls this first,
# with its own arguments: it starts itself again that way, once; everything
# it starts, Wine's processes among them, inherits the setting.
zentavo_fixed_layout() {
  local personality
  personality=$(cat /proc/self/personality 2>/dev/null) || return 0
  (( 0x$personality & 0x40000 )) && return 0
  setarch "$(uname -m)" -R true 2>/dev/null || return 0
  # Only a script can be started again (not `bash -c`, nor a shell that
  # sources this file by hand).
  [ -f "$0" ] && [ "$(head -c 2 "$0" 2>/dev/null)" = "#!" ] || return 0
  exec setarch "$(uname -m)" -R "$BASH" "$0" "$@"
}

zentavo_prefix_ready() {
  [ -f "$WINEPREFIX/.zentavo-ready" ]
}

# The skinned windows draw with Tahoma: Wine's own Tahoma (package fonts-wine)
# goes into the prefix's font folder, and the faces the UI kit names that Wine
# lacks are substituted by it. Runs once per prefix, also for older prefixes.
zentavo_prefix_fonts() {
  [ -f "$WINEPREFIX/.zentavo-fonts" ] && return 0
  local fonts=$WINEPREFIX/drive_c/windows/Fonts
  mkdir -p "$fonts"
  cp -f /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$fonts/" 2>/dev/null || return 0
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v 'Microsoft Sans Serif' /t REG_SZ /d Tahoma /f >/dev/null 2>&1 || return 0
  touch "$WINEPREFIX/.zentavo-fonts"
}

# Tahoma lacks Chinese, Japanese, Korean and Thai. Debian's WenQuanYi Micro
# Hei (Han, kana, Hangul) is linked into the prefix's font folder and named
# behind the faces the skin uses (FontLink\SystemLink; Wine skips the entry of
# Microsoft Sans Serif, which it substitutes by Tahoma). Wine shapes Thai with
# the selected font alone, never a linked one, so the prefix's Tahoma is a copy
# that carries the Thai glyphs of Debian's Loma (scripts/thai_tahoma.py), as
# Windows' Tahoma does. Runs once per prefix, also for older prefixes.
zentavo_prefix_fontlinks() {
  [ -f "$WINEPREFIX/.zentavo-fontlinks" ] && return 0
  local fonts=$WINEPREFIX/drive_c/windows/Fonts face python=/usr/bin/python3
  local cjk=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc thai=/usr/share/fonts/truetype/tlwg
  [ -f "$cjk" ] && [ -f "$thai/Loma.ttf" ] && [ -f "$thai/Loma-Bold.ttf" ] || return 0
  [ -x "$python" ] || python=python3
  mkdir -p "$fonts"
  ln -sfn "$cjk" "$fonts/${cjk##*/}"
  # Written beside the font it replaces, then renamed over it: a program
  # that starts meanwhile reads the old Tahoma or the new one, never half.
  "$python" "$ZENTAVO_ROOT/scripts/thai_tahoma.py" /usr/share/wine/fonts/tahoma.ttf "$thai/Loma.ttf" \
    "$fonts/tahoma.ttf.zentavo.$$" && mv -f "$fonts/tahoma.ttf.zentavo.$$" "$fonts/tahoma.ttf" || return 0
  "$python" "$ZENTAVO_ROOT/scripts/thai_tahoma.py" /usr/share/wine/fonts/tahomabd.ttf "$thai/Loma-Bold.ttf" \
    "$fonts/tahomabd.ttf.zentavo.$$" && mv -f "$fonts/tahomabd.ttf.zentavo.$$" "$fonts/tahomabd.ttf" || return 0
  for face in Tahoma 'Tahoma Bold' 'Microsoft Sans Serif'; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" \
      /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1 || return 0
  done
  touch "$WINEPREFIX/.zentavo-fontlinks"
}

# Wine's windows are not handed to an X window manager: under Xvfb there is
# none, and Wine would wait for it at every window shown. The suite's windows
# draw their own frames. Runs once per prefix, also for older prefixes.
zentavo_prefix_unmanaged() {
  [ -f "$WINEPREFIX/.zentavo-unmanaged" ] && return 0
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || return 0
  touch "$WINEPREFIX/.zentavo-unmanaged"
}

# The two areas of the scripted test device: P: and Q: on folders of the prefix.
zentavo_prefix_areas() {
  local areas=$WINEPREFIX/drive_c/zentavo-areas
  mkdir -p "$areas/public" "$areas/private"
  ln -sfn "$areas/public" "$WINEPREFIX/dosdevices/p:"
  ln -sfn "$areas/private" "$WINEPREFIX/dosdevices/q:"
}

# The stand-in system libraries of build/system32 (the MAPI stand-in as the
# system's mapi32.dll, the described USB device tree's library) in the
# prefix's system folder, each copied again whenever the build has a
# different one (written beside it and renamed over it, so a program that has
# the old one loaded keeps it). Neither the payload nor the product carries
# them. Runs for every prefix at every use.
zentavo_prefix_system32() {
  local system=$WINEPREFIX/drive_c/windows/system32 built name
  [ -d "$system" ] || return 0
  for built in "$ZENTAVO_BUILD"/system32/*.dll; do
    [ -f "$built" ] || continue
    name=${built##*/}
    cmp -s "$built" "$system/$name" && continue
    cp -f "$built" "$system/$name.zentavo.$$" && mv -f "$system/$name.zentavo.$$" "$system/$name"
  done
}

# The user's My Documents: Wine makes it a link to the Linux home, whose
# tree is far too large for the My Documents page. In the prefix it is a
# folder of its own with a few folders and files instead. Runs once per
# prefix, also for older prefixes.
zentavo_prefix_documents() {
  [ -f "$WINEPREFIX/.zentavo-documents" ] && return 0
  local docs="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/Documents"
  [ -e "$docs" ] || [ -L "$docs" ] || return 0
  if [ -L "$docs" ]; then
    rm -f "$docs"
    mkdir -p "$docs/Music/Rock" "$docs/Pictures" "$docs/Letters"
    printf 'Shopping list\r\n' > "$docs/Letters/list.txt"
    printf 'Dear friend,\r\n' > "$docs/Letters/letter.txt"
    head -c 200000 /dev/zero > "$docs/Music/song.wav"
    head -c 300000 /dev/zero > "$docs/Music/Rock/riff.wav"
    head -c 120000 /dev/zero > "$docs/Pictures/holiday.bmp"
  fi
  touch "$WINEPREFIX/.zentavo-documents"
}

zentavo_make_prefix() {
  zentavo_prefix_ready && { zentavo_prefix_fonts; zentavo_prefix_fontlinks; zentavo_prefix_unmanaged; zentavo_prefix_areas; zentavo_prefix_system32; zentavo_prefix_documents; return 0; }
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
    zentavo_prefix_fonts
    zentavo_prefix_fontlinks
    zentavo_prefix_unmanaged
    zentavo_prefix_areas
    zentavo_prefix_system32
    zentavo_prefix_documents
    wineserver -w
    touch "$WINEPREFIX/.zentavo-ready"
  ) 9>"$ZENTAVO_BUILD/.wineprefix.lock"
}

# Makes $1 a copy of the ready prefix $WINEPREFIX (for another display), unless
# it is a copy of the prefix as it stands: a prefix made again afresh is copied
# again. The prefix's wineserver is let end first, so that its registry is on
# disk. Wine's own DLLs and programs (system32, syswow64: most of the prefix's
# 700 MB) are hard links to the prefix's; every other file is the copy's own.
zentavo_copy_prefix() {
  local copy=$1
  [ -f "$copy/.zentavo-ready" ] && [ ! "$WINEPREFIX/.zentavo-ready" -nt "$copy/.zentavo-ready" ] && return 0
  timeout 60 wineserver -w >/dev/null 2>&1 || true
  rm -rf "$copy" "$copy.tmp"
  cp -a --link "$WINEPREFIX" "$copy.tmp"
  find "$copy.tmp" -type f ! -path '*/drive_c/windows/system32/*' ! -path '*/drive_c/windows/syswow64/*' \
    -exec sh -c 'for f; do cp -p "$f" "$f.own" && mv -f "$f.own" "$f"; done' sh {} +
  mv "$copy.tmp" "$copy"
}

# Starts a persistent wineserver for this prefix and Wine's own services, all
# detached from the caller's pipes (a test runner would otherwise wait on
# them). End it with `wineserver -k`.
zentavo_warm_wineserver() {
  setsid wineserver -p </dev/null >/dev/null 2>&1 &
  wine wineboot </dev/null >/dev/null 2>&1
}
