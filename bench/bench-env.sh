# Sourced by the benchmark wrappers: the build tree's own prefix with a warm
# wineserver, as the test suite runs (ZENTAVO_BUILD selects the tree), and
# the wineserver ended when the wrapper exits. Sets $here to bench/.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../scripts/wine-env.sh"
zentavo_fixed_layout "$@"
zentavo_make_prefix
export ZENTAVO_BUILD
zentavo_warm_wineserver
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
