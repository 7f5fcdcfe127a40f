#!/usr/bin/env bash
# Builds the printing benchmark in Release (build-printbench/) and runs it
# once, without a display. Extra arguments go to the benchmark, e.g.
#   bench/print/run.sh --lines=1000 --reps=5
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${PARCELINK_PRINTBENCH_BUILD:-$(pwd)/build-printbench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARCELINK_TESTS=OFF -DPARCELINK_BENCH=ON >/dev/null
# One job: the machine is small and shared.
cmake --build "$build" --target print_bench -j1
work="$(mktemp -d /tmp/parcelink-printbench-XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
timeout 600 "$build/bench/print/print_bench" --work="$work" "$@"
