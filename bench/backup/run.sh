#!/usr/bin/env bash
# Builds the document backup benchmark in Release (build-backupbench/) and runs
# it once. Needs the sqlite3 shell on PATH. Extra arguments go to the
# benchmark, e.g.
#   bench/backup/run.sh --lines=2000 --logs=50 --reps=11
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${PARCELINK_BACKUPBENCH_BUILD:-$(pwd)/build-backupbench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARCELINK_TESTS=OFF -DPARCELINK_BENCH=ON >/dev/null
# One job: the machine is small and shared.
cmake --build "$build" --target backup_bench -j1
work="$(mktemp -d /tmp/parcelink-backupbench-XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
timeout 1800 "$build/bench/backup/backup_bench" --work="$work" "$@"
