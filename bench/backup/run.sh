#!/usr/bin/env bash
# The document backup benchmark (Release). Needs the sqlite3 shell on PATH. Extra arguments go to
# the benchmark, e.g.
#   bench/backup/run.sh --lines=2000 --logs=50 --reps=11
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
bench_build backup_bench
work="$(mktemp -d /tmp/parcelink-backupbench-XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
timeout 1800 "$BENCH_BUILD/bench/backup/backup_bench" --work="$work" "$@"
