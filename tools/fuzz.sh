#!/usr/bin/env bash
# Builds the fuzz harnesses (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each for a while on a copy
# of its committed corpus (fuzz/corpus/<harness>).
#   tools/fuzz.sh [SECONDS_PER_HARNESS] [HARNESS...]
# Default: 60 seconds each, every harness. Prints per harness the executions,
# executions per second, coverage (libFuzzer's cov and ft), corpus size and
# findings. A finding (crash, leak, time-out, memory limit) is kept as
# build-fuzz/runs/<harness>/findings/<kind>-<hash> (VIZMO_FUZZ_RUNS names
# another folder for the runs); replay it with
#   build-fuzz/fuzz/fuzz_<harness> <file>
# and, once fixed, commit it to fuzz/corpus/<harness>/ so the corpus replay
# test keeps checking it. Exits non-zero when any harness found something.
# VIZMO_WERROR=ON makes compiler warnings errors, as in tools/build.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
case "$seconds" in
  '' | *[!0-9]*) echo "usage: $0 [SECONDS_PER_HARNESS] [HARNESS...]" >&2; exit 2 ;;
esac

"$top/tools/setup-deps.sh" fuzz

build="$top/build-fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIZMO_BUILD_TESTS=OFF -DVIZMO_BUILD_FUZZ=ON \
  -DVIZMO_SANITIZE="address;undefined" -DVIZMO_WERROR="${VIZMO_WERROR:-OFF}" >/dev/null
cmake --build "$build" --target vizmo_fuzzers

if [ $# -gt 0 ]; then
  harnesses=("$@")
else
  harnesses=()
  for f in "$build"/fuzz/fuzz_*; do harnesses+=("$(basename "$f" | sed 's/^fuzz_//')"); done
fi

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Every harness gets the same per-input limit: a reader that takes this long
# on one input is hanging, and that is a finding too.
per_input_timeout=10

stat() {  # the value of libFuzzer's final statistic $2 in log $1
  sed -n "s/^stat::$2: *//p" "$1" | tail -n 1
}

printf '%-20s %12s %10s %8s %8s %16s %9s\n' harness executions exec/s cov ft corpus findings
found=0
for h in "${harnesses[@]}"; do
  fuzzer="$build/fuzz/fuzz_$h"
  if [ ! -x "$fuzzer" ]; then
    echo "no harness named $h" >&2
    exit 2
  fi
  run="${VIZMO_FUZZ_RUNS:-$build/runs}/$h"
  rm -rf "$run"
  mkdir -p "$run/corpus" "$run/findings"
  if [ -d "$top/fuzz/corpus/$h" ]; then cp -r "$top/fuzz/corpus/$h/." "$run/corpus/"; fi

  "$fuzzer" -max_total_time="$seconds" -timeout="$per_input_timeout" -print_final_stats=1 \
    -artifact_prefix="$run/findings/" "$run/corpus" >"$run/log" 2>&1 || true

  executions=$(stat "$run/log" number_of_executed_units)
  rate=$(stat "$run/log" average_exec_per_sec)
  last=$(grep -E '^#[0-9]+.* cov: ' "$run/log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corpus="$(find "$run/corpus" -type f | wc -l) files/$(du -sb "$run/corpus" | cut -f1) B"
  findings=$(find "$run/findings" -type f | wc -l)
  printf '%-20s %12s %10s %8s %8s %16s %9s\n' "$h" "${executions:-?}" "${rate:-?}" "${cov:-?}" \
    "${ft:-?}" "$corpus" "$findings"
  if [ "$findings" -gt 0 ]; then
    found=1
    find "$run/findings" -type f | sed 's/^/    /'
    echo "    log: $run/log"
  fi
done
exit "$found"
