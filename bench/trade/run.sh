#!/usr/bin/env bash
# The trade benchmarks (Release): "recalc" (ReCal Amt against one SQL UPDATE)
# and "copy" (Copy and COPY fm TPL against INSERT ... SELECT); both when none
# is named. Needs the sqlite3 shell on PATH. Extra arguments go to the
# benchmark, e.g.
#   bench/trade/run.sh recalc --lines=2000 --items=500 --reps=11
#   bench/trade/run.sh copy --lines=2000 --templates=2000 --reps=11
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
benches=(recalc copy)
if [[ $# -gt 0 && ( $1 == recalc || $1 == copy ) ]]; then benches=("$1"); shift; fi
bench_build "${benches[@]/%/_bench}"
work="$(mktemp -d /tmp/parcelink-tradebench-XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
status=0
for b in "${benches[@]}"; do
  mkdir -p "$work/$b"
  timeout 1800 "$BENCH_BUILD/bench/trade/${b}_bench" --work="$work/$b" "$@" || status=1
done
exit $status
