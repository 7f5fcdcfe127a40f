#!/usr/bin/env bash
# The printing benchmark (Release), without a display. Extra arguments go to
# the benchmark, e.g.
#   bench/print/run.sh --lines=1000 --reps=5
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
bench_build print_bench
work="$(mktemp -d /tmp/parcelink-printbench-XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
timeout 600 "$BENCH_BUILD/bench/print/print_bench" --work="$work" "$@"
