#!/usr/bin/env bash
# The Windows builds, cross-compiled with MinGW-w64, and their tests under Wine:
#   build-win64: pontex.dll, vizmo-cli.exe, the fake D2XX driver FTD2XX.DLL
#                and the pontex tests;
#   build-win32: pontex.dll, FTD2XX.DLL and the pontex tests (32-bit hosts,
#                where the calling convention matters).
# Checks that each pontex.dll exports exactly StartAdapter and TestByte,
# undecorated, at ordinals 5 and 6; then runs the tests under Wine, headless
# and quiet, in a throw-away Wine prefix.
#   tools/windows.sh [--no-test]      (VIZMO_WINE32=1: install 32-bit Wine too)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup-deps.sh" windows
if [ "${VIZMO_WINE32:-0}" = 1 ]; then
  "$top/tools/setup-deps.sh" wine32
fi

failures=0
wineprefix=$(mktemp -d)
trap 'wineserver_kill; rm -rf "$wineprefix"' EXIT
export WINEPREFIX=$wineprefix/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wineserver_kill() {
  for server in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
    [ -x "$server" ] && WINEPREFIX=$WINEPREFIX "$server" -k 2>/dev/null || true
  done
}

build() {
  local arch=$1; shift
  local dir=$top/build-$arch
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIZMO_BUILD_TESTS=OFF -DVIZMO_BUILD_GUI=OFF \
    -DVIZMO_BUILD_WINE_TESTS=ON -DVIZMO_WERROR="${VIZMO_WERROR:-OFF}" \
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$dir/bin" >/dev/null
  cmake --build "$dir" -- "$@"
}

# Exactly the two exports, by name and ordinal, nothing decorated.
check_exports() {
  local dll=$1 objdump=$2 table
  table=$("$objdump" -p "$dll" | awk '
    /^Export Address Table -- Ordinal Base/ {base = $NF}
    /^\[Ordinal\/Name Pointer\] Table/ {names = 1; next}
    names && /^\t\[ *[0-9]+\]/ {match($0, /[0-9]+/); print substr($0, RSTART, RLENGTH) + base, $NF; next}
    names {names = 0}' | sort | tr '\n' ' ')
  if [ "$table" = "5 StartAdapter 6 TestByte " ]; then
    echo "ok: $(basename "$(dirname "$(dirname "$dll")")")/bin/pontex.dll exports: $table"
  else
    echo "FAIL: $dll exports: '$table'" >&2
    failures=$((failures + 1))
  fi
}

echo "== Windows 64-bit build"
build win64 pontex vizmo_fake_ftd2xx vizmo_pontex_tests vizmo-cli
check_exports "$top/build-win64/bin/pontex.dll" x86_64-w64-mingw32-objdump
echo "== Windows 32-bit build"
build win32 pontex vizmo_fake_ftd2xx vizmo_pontex_tests
check_exports "$top/build-win32/bin/pontex.dll" i686-w64-mingw32-objdump

if [ "${1:-}" != --no-test ]; then
  echo "== Windows 64-bit tests under Wine"
  (cd "$top/build-win64" && ctest --output-on-failure) || failures=$((failures + 1))
  echo "== Windows 32-bit tests under Wine"
  # 32-bit Wine is a 32-bit Linux program: some kernels (and virtual
  # machines) run no 32-bit programs at all, and then it cannot start.
  if [ ! -x /usr/lib/wine/wine ]; then
    echo "not run: 32-bit Wine is not installed (VIZMO_WINE32=1 installs it);" \
      "the 32-bit build is checked by its exports only" >&2
  elif /usr/lib/wine/wine --version >/dev/null 2>&1; then
    (cd "$top/build-win32" && ctest --output-on-failure -R pontex) || failures=$((failures + 1))
  else
    echo "not run: 32-bit Wine cannot start on this machine" \
      "($(/usr/lib/wine/wine --version 2>&1 | head -1)); the 32-bit build is checked by its exports only" >&2
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "windows: $failures failures" >&2
  exit 1
fi
echo "Windows builds and tests passed."
