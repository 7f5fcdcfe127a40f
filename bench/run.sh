#!/usr/bin/env bash
# Builds the table engine benchmark in Release (build-bench/) and runs it once.
# The summary table at the end compares the engine with plain SQLite on the
# same files. Extra arguments go to the benchmark, e.g.
#   bench/run.sh --commit-rows=2000 --benchmark_filter=append
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARCELINK_TESTS=OFF -DPARCELINK_BENCH=ON >/dev/null
# One job: the machine is small and shared.
cmake --build build-bench --target store_bench -j1

# The table files live in a folder of our own that goes away however the run ends.
work="$(mktemp -d /tmp/parcelink-bench-XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
# Repetitions of all cases run in random order, so a slow minute on the shared
# machine spreads over every case instead of hitting one.
./build-bench/bench/store_bench --dir="$work" --benchmark_enable_random_interleaving=true "$@"
