#!/usr/bin/env bash
# Installs what the benchmarks need (pandas and matplotlib included), builds
# them and runs each, printing its figures.
#   tools/bench.sh [benchmark arguments for the data file loading benchmark]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup-deps.sh" bench
"$top/tools/build.sh" default vizmo_link_wait_bench vizmo_data_file_load_bench vizmo-cli \
  vizmo_statistics_bench vizmo_log_view_bench

echo "== waiting on a silent logger"
"$top/build/bench/vizmo_link_wait_bench"
echo
echo "== loading the largest data file, beside pandas"
"$top/build/bench/vizmo_data_file_load_bench" "$@"
echo
echo "== quarter-hour statistics of the largest data file, beside pandas"
"$top/build/bench/vizmo_statistics_bench"
echo
echo "== the Log view window on the largest data file, beside pandas + matplotlib"
"$top/build/bench/vizmo_log_view_bench"
