#!/usr/bin/env bash
# The engine benchmark (Release): a 1,000-line document through DBToStream
# then PLMailToDB, side by side with the sqlite3 shell inserting the same
# 1,001 rows in one transaction.
#   bench/engine/run.sh [LINES] [REPEATS]
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
lines="${1:-1000}"
repeats="${2:-7}"
bench_build engine_bench parcelink-engine
work="$(mktemp -d /tmp/parcelink-enginebench-XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
"$BENCH_BUILD/bench/engine/engine_bench" "$work" "$lines" "$repeats"
