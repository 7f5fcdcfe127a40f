#!/usr/bin/env bash
# Builds the Copy / COPY fm TPL benchmark in Release (build-tradebench/) and
# runs it once. Needs the sqlite3 shell on PATH. Extra arguments go to the
# benchmark, e.g.
#   bench/trade/run-copy.sh --lines=2000 --templates=2000 --reps=11
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${PARCELINK_TRADEBENCH_BUILD:-$(pwd)/build-tradebench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARCELINK_TESTS=OFF -DPARCELINK_BENCH=ON >/dev/null
# One job: the machine is small and shared.
cmake --build "$build" --target copy_bench -j1
work="$(mktemp -d /tmp/parcelink-copybench-XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
timeout 1800 "$build/bench/trade/copy_bench" --work="$work" "$@"
