#!/usr/bin/env bash
# Installs what is missing, builds the command-line program and runs its main
# job. Extra arguments go to vizmo-cli.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup-deps.sh"
"$top/tools/build.sh" default vizmo-cli >/dev/null
if [ $# -eq 0 ]; then
  set -- --version
fi
exec "$top/build/cli/vizmo-cli" "$@"
