#!/usr/bin/env bash
# Checks that every tracked C++ source and header is formatted as .clang-format
# says, and names the files that are not. Changes nothing; to fix a file run
#   clang-format -i FILE
# Formatting can differ between clang-format versions; the tree follows the
# one Debian 12 ships (14).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

mapfile -d '' files < <(git ls-files -z '*.cpp' '*.h')
if out=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  exit 0
fi
echo "Not formatted as .clang-format says (clang-format -i FILE fixes it):" >&2
# Each finding starts "FILE:LINE:COLUMN: "; anything else (clang-format itself
# failing) is shown as it came.
grep -oE '^[^:[:space:]]+:[0-9]+:[0-9]+: ' <<<"$out" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2 \
  || printf '%s\n' "$out" >&2
exit 1
