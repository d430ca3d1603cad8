#!/usr/bin/env bash
# Configures and builds one flavour of the tree.
#   tools/build.sh [default|asan|tsan] [ninja targets...]
# Each flavour has its own build folder, so switching between them rebuilds
# nothing that ccache or ninja already has. VIZMO_WERROR=ON makes compiler
# warnings errors (tools/test.sh sets it). The setting lives in the folder's
# cache: a folder is first configured with it on unless VIZMO_WERROR=OFF is
# given, and later runs keep what the cache holds unless VIZMO_WERROR is
# given again. Were tools/run.sh to configure the folder differently from
# tools/test.sh, every compile command would change and each would rebuild
# the whole tree the other had just built.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-default}
shift || true

case "$flavour" in
  default) dir=build;      extra=(-DVIZMO_BUILD_BENCH=ON) ;;
  asan)    dir=build-asan; extra=(-DVIZMO_SANITIZE="address;undefined" -DCMAKE_BUILD_TYPE=Debug) ;;
  tsan)    dir=build-tsan; extra=(-DVIZMO_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac

werror=()
if [ -n "${VIZMO_WERROR:-}" ]; then
  werror=(-DVIZMO_WERROR="$VIZMO_WERROR")
elif [ ! -f "$top/$dir/CMakeCache.txt" ]; then
  werror=(-DVIZMO_WERROR=ON)
fi
cmake -S "$top" -B "$top/$dir" -G Ninja "${extra[@]}" "${werror[@]}" \
  ${VIZMO_CMAKE_ARGS:-} >/dev/null
cmake --build "$top/$dir" -- "$@"
