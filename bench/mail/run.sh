#!/usr/bin/env bash
# Builds the processing benchmark in Release (build-mailcorebench/) and runs it
# once. Extra arguments go to the benchmark, e.g.
#   bench/mail/run.sh --docs=200 --lines=20 --rounds=1
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${PARCELINK_MAILCOREBENCH_BUILD:-$(pwd)/build-mailcorebench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARCELINK_BENCH=ON >/dev/null
# One job: the machine is small and shared.
cmake --build "$build" --target process_bench -j1
work="$(mktemp -d /tmp/parcelink-processbench-XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
timeout 3600 "$build/bench/mail/process_bench" --work="$work" "$@"
