#!/usr/bin/env bash
# Builds the engine benchmark in Release (build-bench-engine/) and runs it:
# a 1,000-line document through DBToStream then PLMailToDB, side by side with
# the sqlite3 shell inserting the same 1,001 rows in one transaction.
#   bench/engine/run.sh [LINES] [REPEATS]
set -euo pipefail
cd "$(dirname "$0")/../.."
lines="${1:-1000}"
repeats="${2:-7}"

# A small wrapper project: the program's libraries plus this folder, so the
# benchmark builds whether or not bench/ lists it.
build=build-bench-engine
mkdir -p "$build/wrapper"
cat > "$build/wrapper/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(ParcelinkEngineBench LANGUAGES CXX)
add_subdirectory("$PWD" parcelink)
add_subdirectory("$PWD/bench/engine" engine)
CMAKE
cmake -S "$build/wrapper" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPARCELINK_TESTS=OFF -DPARCELINK_BENCH=OFF >/dev/null
# One job: the machine is small and shared.
cmake --build "$build" --target engine_bench -j1

work="$(mktemp -d /tmp/parcelink-enginebench-XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
"./$build/engine/engine_bench" "$work" "$lines" "$repeats"
