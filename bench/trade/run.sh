#!/usr/bin/env bash
# The recalculation benchmark (Release). Needs the sqlite3 shell on PATH.
# Extra arguments go to the benchmark, e.g.
#   bench/trade/run.sh --lines=2000 --items=500 --reps=11
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
bench_build recalc_bench
work="$(mktemp -d /tmp/parcelink-tradebench-XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
timeout 1800 "$BENCH_BUILD/bench/trade/recalc_bench" --work="$work" "$@"
