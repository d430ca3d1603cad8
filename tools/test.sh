#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds and runs every test
# (warnings are errors in every build): the plain build, then the
# same suites under AddressSanitizer with UndefinedBehaviorSanitizer, and the
# threaded suites under ThreadSanitizer (each includes a short soak of simulated
# sessions), then a short run of every fuzz harness, then the Debian package
# and the Windows builds with their tests under Wine. Exits non-zero when
# anything fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup-deps.sh"

jobs=$(nproc 2>/dev/null || echo 2)
export VIZMO_HOME=${VIZMO_HOME:-$(mktemp -d)}
# Every build below, the fuzz build too (tools/build.sh, tools/fuzz.sh).
export VIZMO_WERROR=ON

run_ctest() {
  local dir=$1; shift
  (cd "$top/$dir" && ctest --output-on-failure -j "$jobs" "$@")
}

# Before any build, so that a badly formatted file fails in seconds.
echo "== format"
"$top/tools/check-format.sh"

echo "== plain build"
"$top/tools/build.sh" default
run_ctest build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
"$top/tools/build.sh" asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-asan

echo "== ThreadSanitizer"
"$top/tools/build.sh" tsan
# ThreadSanitizer in this compiler cannot map its shadow memory under the
# newest kernels' address-space randomisation; run without it.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  setarch "$(uname -m)" -R bash -c "cd '$top/build-tsan' && ctest --output-on-failure -j $jobs"

echo "== fuzz smoke (each harness briefly; tools/fuzz.sh SECONDS for a long run)"
VIZMO_FUZZ_RUNS="$top/build-fuzz/smoke" "$top/tools/fuzz.sh" "${VIZMO_FUZZ_SMOKE_SECONDS:-10}"

echo "== Debian package (tools/package.sh)"
"$top/tools/package.sh"

echo "== Windows builds, tests under Wine (tools/windows.sh)"
"$top/tools/windows.sh"

echo "All tests passed."
