#!/bin/sh
# Builds one libFuzzer harness per exchange file parser (.xml, .dss) with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs each for a bounded
# time. Not part of the test run.
#
#   fuzz/engine/run.sh [seconds per harness, default 60]
#
# Work goes to build-fuzz/ at the top of the tree (or $FUZZ_OUT): the
# harnesses, a working corpus grown from the seeds in corpus/ (the seeds in the
# repository are left as they are) and, for every finding, the input that
# caused it (crash-*, timeout-*, oom-*). A finding makes the script exit
# non-zero; keep its input as a regression case in tests/engine/fuzz-cases/.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-60}
out=${FUZZ_OUT:-$root/build-fuzz}
src=$root/libs/engine/src
cxx=${CXX_FUZZ:-clang++}

mkdir -p "$out"
status=0
for format in xml dss; do
  harness=$out/${format}_fuzzer
  echo "== building $harness"
  # pugixml comes from the system as a plain static library: our code is
  # instrumented, the XML tokenizer underneath is not.
  "$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src" $(pkg-config --cflags pugixml) \
    "$here/${format}_fuzzer.cpp" "$src/Document.cpp" "$src/XmlFormat.cpp" "$src/DssFormat.cpp" \
    $(pkg-config --libs --static pugixml) -o "$harness"

  work=$out/corpus-$format
  mkdir -p "$work" "$out/findings-$format"
  echo "== running $harness for $seconds s"
  # -max_len 65536 lets inputs grow past the seeds; -timeout and -rss_limit_mb
  # turn slow or memory-hungry inputs into findings too.
  if ! "$harness" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
      -dict="$here/$format.dict" -artifact_prefix="$out/findings-$format/" -print_final_stats=1 \
      "$work" "$here/corpus/$format" 2>"$out/$format.log"; then
    status=1
    echo "!! $format: finding, see $out/$format.log and $out/findings-$format/"
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|^#[0-9]+.*DONE" "$out/$format.log" || true
done
exit $status
