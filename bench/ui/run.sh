#!/usr/bin/env bash
# Builds the grid benchmark in Release and runs each side in its own process
# on the same 100,000-row InBox.DAT: our DBGrid over store::Table, then Qt's
# QSqlTableModel + QTableView. Needs libqt6sql6-sqlite (QSQLITE driver).
#   bench/ui/run.sh [ROWS] [REPEATS]
set -euo pipefail
cd "$(dirname "$0")/../.."
rows="${1:-100000}"
repeats="${2:-3}"

# A small wrapper project: the program's libraries plus this folder, so the
# benchmark builds whether or not bench/ lists it.
build=build-bench-ui
mkdir -p "$build/wrapper"
cat > "$build/wrapper/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(ParcelinkUiBench LANGUAGES CXX)
add_subdirectory("$PWD" parcelink)
add_subdirectory("$PWD/bench/ui" ui)
CMAKE
cmake -S "$build/wrapper" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPARCELINK_TESTS=OFF -DPARCELINK_BENCH=OFF >/dev/null
# One job: the machine is small and shared.
cmake --build "$build" --target ui_bench -j1

work="$(mktemp -d /tmp/parcelink-uibench-XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
"./$build/ui/ui_bench" make "$work/InBox.DAT" "$rows"
echo "side      rows    time_ms  peak_KiB"
for i in $(seq "$repeats"); do
  "./$build/ui/ui_bench" grid "$work/InBox.DAT"
  "./$build/ui/ui_bench" qt "$work/InBox.DAT"
done
