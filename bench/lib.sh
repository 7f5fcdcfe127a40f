# Shared by the bench/<dir>/run.sh scripts; source it, do not run it.
#   bench_build TARGET...   builds the targets in the Release benchmark build
#                           (one job, at low priority: the machine is shared)
#   bench_figure NAME MEASURED GOAL met|missed
#                           prints one result line for bench/all.sh
# $BENCH_BUILD is the build folder (default build-bench beside src/).
BENCH_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BENCH_BUILD="${PARCELINK_BENCH_BUILD:-$BENCH_ROOT/build-bench}"

bench_build() {
  if [ -z "${PARCELINK_BENCH_BUILT:-}" ]; then
    cmake -S "$BENCH_ROOT" -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DPARCELINK_TESTS=OFF -DPARCELINK_BENCH=ON >/dev/null
    nice -n 10 cmake --build "$BENCH_BUILD" --target "$@" -j1
  fi
}

bench_figure() {
  printf 'FIGURE\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4"
}
