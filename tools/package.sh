#!/usr/bin/env bash
# Builds the Debian package from the plain build (tools/build.sh default) and
# checks it (tools/tests/package_test.sh): build/package/vizmo_<version>_<arch>.deb.
#   tools/package.sh [--no-test]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup-deps.sh" package

# Installed under /usr, the libraries in Debian's multiarch folder.
VIZMO_CMAKE_ARGS="${VIZMO_CMAKE_ARGS:-} -DCMAKE_INSTALL_PREFIX=/usr" "$top/tools/build.sh" default
rm -rf "$top/build/package"
(cd "$top/build" && cpack -G DEB -B "$top/build/package" >/dev/null)
deb=$(ls "$top"/build/package/vizmo_*.deb)
echo "package: $deb"
if [ "${1:-}" != --no-test ]; then
  "$top/tools/tests/package_test.sh" "$deb"
fi
