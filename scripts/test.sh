#!/usr/bin/env bash
# Sets the machine up, builds, and runs every test executable under Wine.
# Prints the ten slowest test executables and the time spent in setup, build
# and tests, and ends with the line "N passed, N failed".
#
#   scripts/test.sh [--folder DIR] [ctest arguments, for example -R zip]
#
# --folder DIR builds and runs only the tests defined in DIR and the folders
# below it (ui, platform, platform/zip), with what they need to build and run.
#
# Tests that show windows each get an Xvfb display of their own through
# ctest's resource allocation: one display per two cores (at least two;
# ZENTAVO_DISPLAYS overrides), each with its own Wine prefix (copies of the
# project's prefix) and its own warm wineserver. Tests without windows run on
# one more display, the project's prefix, which no test with windows gets.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ZENTAVO_BUILD=${ZENTAVO_BUILD:-$root/build}
source "$root/scripts/wine-env.sh"
zentavo_fixed_layout "$@"

folder=
ctest_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --folder) [ $# -ge 2 ] || { echo "--folder needs a folder of the tree" >&2; exit 2; }
              folder=$2; shift 2 ;;
    --folder=*) folder=${1#--folder=}; shift ;;
    *) ctest_args+=("$1"); shift ;;
  esac
done
folder=${folder#./}
folder=${folder%/}
if [ -n "$folder" ]; then
  [ -d "$root/$folder" ] || { echo "no folder $folder in $root" >&2; exit 2; }
  ctest_args+=(-L "^$folder\$")
fi

clock() { date +%s.%N; }
t0=$(clock)
"$root/scripts/setup.sh"
t1=$(clock)
ZENTAVO_FOLDER=$folder "$root/scripts/build.sh"
t2=$(clock)
zentavo_make_prefix

results=$ZENTAVO_BUILD/test-results
rm -f "$results"/*.xml "$ZENTAVO_BUILD"/Testing/Temporary/LastTest*.log
mkdir -p "$results"

displays=${ZENTAVO_DISPLAYS:-$(( $(nproc) / 2 ))}
[ "$displays" -ge 2 ] || displays=2
# Display 0 and its prefix belong to the tests without windows; ctest hands
# displays 1..N to the tests with windows. A test with windows that changes
# its prefix for a while (maps E: elsewhere, names a described tree) then
# never shares that prefix with another test.
displays=$((displays + 1))
echo "==> starting $displays Xvfb displays, each with its own Wine prefix and wineserver"
xvfb_pids=()
prefixes=()
auth=$(mktemp "${TMPDIR:-/tmp}/zentavo-xauth.XXXXXX")
stop_displays() {
  local prefix pid
  for prefix in "${prefixes[@]}"; do WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true; done
  for pid in "${xvfb_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -f "$auth"
}
trap stop_displays EXIT
# One cookie for every display: the server takes each cookie of its -auth
# file, the clients look theirs up by display number.
cookie=$(mcookie)
xauth -q -f "$auth" add :0 . "$cookie"
export XAUTHORITY=$auth
displays_file=$ZENTAVO_BUILD/test-displays.json
ids=()
for ((i = 0; i < displays; i++)); do
  prefix=$(zentavo_display_prefix $i)
  [ "$i" -eq 0 ] || zentavo_copy_prefix "$prefix"
  prefixes+=("$prefix")
  [ "$i" -eq 0 ] || ids+=("{\"id\": \"$i\", \"slots\": 1}")
done
( IFS=,; echo "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"displays\": [${ids[*]}]}]}" ) >"$displays_file"
warming=()
for ((i = 0; i < displays; i++)); do
  number_file=$(mktemp "${TMPDIR:-/tmp}/zentavo-display.XXXXXX")
  Xvfb -displayfd 3 -auth "$auth" -nolisten tcp -screen 0 1280x1024x24 \
    3>"$number_file" </dev/null >/dev/null 2>&1 &
  xvfb_pids+=($!)
  for _ in $(seq 100); do [ -s "$number_file" ] && break; sleep 0.1; done
  number=$(tr -d '[:space:]' <"$number_file")
  rm -f "$number_file"
  [ -n "$number" ] || { echo "Xvfb did not start" >&2; exit 1; }
  xauth -q -f "$auth" add ":$number" . "$cookie"
  export "ZENTAVO_DISPLAY_$i=:$number" "ZENTAVO_PREFIX_$i=${prefixes[$i]}"
  (DISPLAY=:$number WINEPREFIX=${prefixes[$i]} zentavo_warm_wineserver) &
  warming+=($!)
done
wait "${warming[@]}" || true
export DISPLAY=$ZENTAVO_DISPLAY_0
t3=$(clock)

echo "==> running tests under Wine"
set +e
ctest --test-dir "$ZENTAVO_BUILD" --output-on-failure --no-label-summary -j "$(nproc)" --resource-spec-file "$displays_file" \
  "${ctest_args[@]}"
ctest_rc=$?
set -e
t4=$(clock)
stop_displays
trap - EXIT

seconds() { awk "BEGIN { printf \"%.1f\", $* }"; }
set +e
python3 "$root/scripts/test_summary.py" "$ZENTAVO_BUILD" \
  --phase "setup=$(seconds "$t1 - $t0 + $t3 - $t2")" \
  --phase "build=$(seconds "$t2 - $t1")" \
  --phase "tests=$(seconds "$t4 - $t3")"
summary_rc=$?
set -e
[ $ctest_rc -eq 0 ] && [ $summary_rc -eq 0 ]
