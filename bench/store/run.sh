#!/usr/bin/env bash
# The table store against plain SQLite on the same files, in one run (Release).
# Extra arguments go to the benchmark, e.g.
#   bench/store/run.sh --commit-rows=2000 --benchmark_filter=append
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
bench_build store_bench

# The table files live in a folder of our own that goes away however the run ends.
work="$(mktemp -d /tmp/parcelink-bench-XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
# Repetitions of all cases run in random order, so a slow minute on the shared
# machine spreads over every case instead of hitting one. The commit-per-row
# case waits for the disk for minutes and is left out unless asked for.
filter='--benchmark_filter=^(append_txn|scan|master_detail|locate)'
for a in "$@"; do case "$a" in --benchmark_filter=*) filter= ;; esac; done
"$BENCH_BUILD/bench/store/store_bench" --dir="$work" --benchmark_enable_random_interleaving=true $filter "$@"
