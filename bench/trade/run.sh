#!/usr/bin/env bash
# Builds a trade benchmark in Release (build-tradebench/) and runs it once:
# "recalc" (ReCal Amt against one SQL UPDATE, the default) or "copy" (Copy
# and COPY fm TPL against INSERT ... SELECT). Needs the sqlite3 shell on PATH.
# Extra arguments go to the benchmark, e.g.
#   bench/trade/run.sh --lines=2000 --items=500 --reps=11
#   bench/trade/run.sh copy --lines=2000 --templates=2000 --reps=11
set -euo pipefail
cd "$(dirname "$0")/../.."
bench=recalc
if [[ $# -gt 0 && ( $1 == recalc || $1 == copy ) ]]; then bench=$1; shift; fi
build="${PARCELINK_TRADEBENCH_BUILD:-$(pwd)/build-tradebench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARCELINK_TESTS=OFF -DPARCELINK_BENCH=ON >/dev/null
# One job: the machine is small and shared.
cmake --build "$build" --target "${bench}_bench" -j1
work="$(mktemp -d /tmp/parcelink-tradebench-XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
timeout 1800 "$build/bench/trade/${bench}_bench" --work="$work" "$@"
