#!/usr/bin/env bash
# Installs what the build needs on a Debian machine and builds the third-party
# libraries (SQLite 3, bzip2) for MinGW-w64 from Debian's source packages.
# Safe to run again: every step is skipped when its result is already there.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DEPS_CACHE=${ZENTAVO_DEPS_CACHE:-$HOME/.cache/zentavo-deps}
MINGW_PREFIX=x86_64-w64-mingw32

say() { printf '==> %s\n' "$*"; }

packages=(
  cmake make python3 tcl unzip zip dosfstools mtools openssl sqlite3
  mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  libz-mingw-w64-dev wine wine64 fonts-wine xvfb xauth x11-apps netpbm
  googletest dpkg-dev ccache xdotool libxml2-utils rsync time xserver-xephyr publicsuffix
  mingw-w64-tools libwine-dev firefox-esr
  osslsigncode
  chromium
  fonts-wqy-microhei fonts-tlwg-loma-ttf python3-fonttools
)

need_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]} (apt-get, a few minutes)"
  need_root apt-get update -q
  need_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  say "system packages present"
fi

# Source packages: a deb-src entry in a file of our own, so the machine's
# own sources list stays as it was.
src_list=/etc/apt/sources.list.d/zentavo-src.sources
ensure_deb_src() {
  [ -f "$src_list" ] && return 0
  local suite
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  say "adding deb-src entry $src_list"
  need_root tee "$src_list" >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_root apt-get update -q
}

fetch_source() { # $1 package; leaves the unpacked tree's path in $src_dir
  local pkg=$1
  mkdir -p "$DEPS_CACHE/src"
  src_dir=$(find "$DEPS_CACHE/src" -maxdepth 1 -mindepth 1 -type d -name "$pkg-*" | head -n1)
  if [ -z "$src_dir" ]; then
    ensure_deb_src
    say "fetching Debian source of $pkg"
    (cd "$DEPS_CACHE/src" && apt-get source -q "$pkg" >/dev/null)
    src_dir=$(find "$DEPS_CACHE/src" -maxdepth 1 -mindepth 1 -type d -name "$pkg-*" | head -n1)
  fi
}

out="$DEPS_CACHE/mingw64"
mkdir -p "$out/lib" "$out/include"

if [ ! -f "$out/lib/libsqlite3.a" ]; then
  fetch_source sqlite3
  say "building SQLite 3 amalgamation and static library for MinGW"
  bld="$DEPS_CACHE/build/sqlite3"
  rm -rf "$bld" && mkdir -p "$bld"
  (cd "$bld" && "$src_dir/configure" --quiet >/dev/null && make -s sqlite3.c >/dev/null)
  $MINGW_PREFIX-gcc-posix -O2 -c "$bld/sqlite3.c" -o "$bld/sqlite3.o" \
    -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS5 -DSQLITE_OMIT_LOAD_EXTENSION
  $MINGW_PREFIX-ar rcs "$out/lib/libsqlite3.a" "$bld/sqlite3.o"
  cp "$bld/sqlite3.h" "$bld/sqlite3ext.h" "$out/include/"
else
  say "SQLite 3 present in $out"
fi

if [ ! -f "$out/lib/libbz2.a" ]; then
  fetch_source bzip2
  say "building bzip2 static library for MinGW"
  bld="$DEPS_CACHE/build/bzip2"
  rm -rf "$bld" && mkdir -p "$bld"
  for f in blocksort huffman crctable randtable compress decompress bzlib; do
    $MINGW_PREFIX-gcc-posix -O2 -D_FILE_OFFSET_BITS=64 -c "$src_dir/$f.c" -o "$bld/$f.o"
  done
  $MINGW_PREFIX-ar rcs "$out/lib/libbz2.a" "$bld"/*.o
  cp "$src_dir/bzlib.h" "$out/include/"
else
  say "bzip2 present in $out"
fi

say "dependencies ready in $DEPS_CACHE"
