#!/usr/bin/env bash
# Installs what is missing, builds the command-line program and runs its main
# job: downloading the attached logger's memory into a data file, or, when no
# adapter is attached, the built-in simulator's. Extra arguments go to
# vizmo-cli instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup-deps.sh"
"$top/tools/build.sh" default vizmo-cli >/dev/null
if [ $# -eq 0 ]; then
  set -- download --sim-if-absent
fi
exec "$top/build/cli/vizmo-cli" "$@"
