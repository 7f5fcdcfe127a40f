#!/usr/bin/env bash
# Master data benchmarks (Release): importing client items from CSV against
# the sqlite3 shell's .import, and the client window's navigator moving over
# every client. Extra arguments go to the benchmark, e.g.
#   bench/master/run.sh --rows=20000 --reps=5 --clients=1000,5000
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
bench_build master_bench parcelink-cli
work="$(mktemp -d /tmp/parcelink-masterbench-XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
QT_QPA_PLATFORM=offscreen timeout 3600 "$BENCH_BUILD/bench/master/master_bench" --work="$work" "$@"
