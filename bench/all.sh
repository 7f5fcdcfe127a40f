#!/usr/bin/env bash
# Builds every benchmark (Release, in build-bench/, one job at low priority)
# and runs them one after the other, then prints one table of every figure.
#
# Convention for a benchmark folder bench/<dir>/:
#   - CMakeLists.txt builds its programs (bench/CMakeLists.txt adds every
#     sub-folder that has one, linking against the program's libraries);
#   - run.sh sources bench/lib.sh, calls `bench_build TARGET...` and runs;
#   - each figure is printed as one line
#       FIGURE<TAB>name<TAB>measured<TAB>goal<TAB>met|missed
#     (bench_figure in lib.sh, bench::figure in bench/common/Figure.h), with
#     the measured value given as a median and the spread of >= 5 repetitions.
# Everything else a run prints goes to its log only. A run that fails or
# prints no figure shows as one "missed" line.
#   bash bench/all.sh [DIR...]     e.g. bash bench/all.sh store master
set -uo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

logs="${PARCELINK_BENCH_LOGS:-$(mktemp -d /tmp/parcelink-benchlogs-XXXXXX)}"
mkdir -p "$logs"

cmake -S . -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPARCELINK_TESTS=OFF -DPARCELINK_BENCH=ON >/dev/null || exit 2
nice -n 10 cmake --build "$BENCH_BUILD" -j1 || exit 2
export PARCELINK_BENCH_BUILT=1

if [ $# -gt 0 ]; then dirs=("$@"); else
  dirs=()
  for f in bench/*/run.sh; do dirs+=("$(basename "$(dirname "$f")")"); done
fi

table="$logs/figures.tsv"
: > "$table"
for d in "${dirs[@]}"; do
  echo "== bench/$d (log: $logs/$d.log)" >&2
  start=$(date +%s)
  bash "bench/$d/run.sh" > "$logs/$d.log" 2>&1
  rc=$?
  n=$(grep -c $'^FIGURE\t' "$logs/$d.log")
  grep $'^FIGURE\t' "$logs/$d.log" | cut -f2- | sed "s/^/$d\t/" >> "$table"
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ] || [ "$n" -eq 0 ]; then
    printf '%s\t%s\t%s\t%s\t%s\n' "$d" "run failed (exit $rc), see log" "-" "-" "missed" >> "$table"
  fi
  echo "   $n figures in $(( $(date +%s) - start )) s" >&2
done

echo
# One line per figure: bench | figure | measured | goal | result.
awk -F'\t' 'BEGIN { print "bench | figure | measured (median, range, n) | goal | result" }
  { printf "%s | %s | %s | %s | %s\n", $1, $2, $3, $4, $5; if ($5 != "met") missed++ }
  END { printf "\n%d figures, %d missed\n", NR, missed + 0 }' "$table"
