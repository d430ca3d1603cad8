#!/usr/bin/env bash
# Installs what is missing, builds and runs the program's main job: with a
# display, the desktop program on the attached adapter (or the built-in
# simulator when none is attached); without one, the command line's download
# of the attached logger's memory into a data file (or the simulator's).
# Extra arguments go to vizmo-cli instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup-deps.sh"
if [ $# -eq 0 ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  "$top/tools/build.sh" default vizmo >/dev/null
  exec "$top/build/cli/vizmo" --sim-if-absent
fi
"$top/tools/build.sh" default vizmo-cli >/dev/null
if [ $# -eq 0 ]; then
  echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the headless download runs instead of the window" >&2
  set -- download --sim-if-absent
fi
exec "$top/build/cli/vizmo-cli" "$@"
