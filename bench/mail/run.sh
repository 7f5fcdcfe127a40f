#!/usr/bin/env bash
# The processing benchmark (Release). Extra arguments go to the benchmark, e.g.
#   bench/mail/run.sh --docs=200 --lines=20 --rounds=5
# Then the same documents signed (pinned, receipts asked) against plain.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
bench_build process_bench parcelink-engine parcelink-mailbox parcelink-cli
work="$(mktemp -d /tmp/parcelink-processbench-XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
status=0
timeout 3600 "$BENCH_BUILD/bench/mail/process_bench" --work="$work" "$@" || status=$?
rm -rf -- "${work:?}"/*
timeout 3600 "$BENCH_BUILD/bench/mail/process_bench" --work="$work" --signed "$@" || status=$?
exit "$status"
