#!/usr/bin/env bash
# Installs what the benchmarks need (pandas included), builds them and runs
# each, printing its figures.
#   tools/bench.sh [benchmark arguments for the data file loading benchmark]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup-deps.sh" bench
"$top/tools/build.sh" default vizmo_link_wait_bench vizmo_data_file_load_bench

echo "== waiting on a silent logger"
"$top/build/bench/vizmo_link_wait_bench"
echo
echo "== loading the largest data file, beside pandas"
"$top/build/bench/vizmo_data_file_load_bench" "$@"
