#!/usr/bin/env bash
# The grid benchmark (Release): each side in its own process on the same
# 100,000-row InBox.DAT, alternating: our DBGrid over store::Table, then a lazy
# Qt model (QSqlQueryModel over the shown columns, fetching on demand) in a
# QTableView. Needs libqt6sql6-sqlite (QSQLITE driver).
#   bench/ui/run.sh [ROWS] [REPEATS]
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
rows="${1:-100000}"
repeats="${2:-5}"
bench_build ui_bench
work="$(mktemp -d /tmp/parcelink-uibench-XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
"$BENCH_BUILD/bench/ui/ui_bench" make "$work/InBox.DAT" "$rows"
echo "side      rows    time_ms  peak_KiB"
for i in $(seq "$repeats"); do
  "$BENCH_BUILD/bench/ui/ui_bench" grid "$work/InBox.DAT" | tee -a "$work/runs"
  "$BENCH_BUILD/bench/ui/ui_bench" qt "$work/InBox.DAT" | tee -a "$work/runs"
done
# Medians and ranges of time and peak memory of each side; the goal: the grid
# takes at most the lazy model's time and memory.
awk -v rows="$rows" '
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j > 0 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  $1 == "grid" { gt[++g] = $3; gm[g] = $4 } $1 == "qt" { qt[++q] = $3; qm[q] = $4 }
  END {
    mgt = median(gt, g); mqt = median(qt, q); mgm = median(gm, g); mqm = median(qm, q)
    printf "FIGURE\tui: grid open + jump to last row, %d rows, time against QSqlQueryModel\t%.2fx (grid %.0f ms %.0f-%.0f, Qt %.0f ms %.0f-%.0f, n=%d)\t<= 1.0x\t%s\n", rows, mgt / mqt, mgt, gt[1], gt[g], mqt, qt[1], qt[q], g, (mgt <= mqt ? "met" : "missed")
    printf "FIGURE\tui: grid open + jump to last row, %d rows, peak memory against QSqlQueryModel\t%.2fx (grid %.0f KiB %.0f-%.0f, Qt %.0f KiB %.0f-%.0f, n=%d)\t<= 1.0x\t%s\n", rows, mgm / mqm, mgm, gm[1], gm[g], mqm, qm[1], qm[q], q, (mgm <= mqm ? "met" : "missed")
  }' "$work/runs"
