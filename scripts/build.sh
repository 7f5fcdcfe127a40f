#!/usr/bin/env bash
# Configures and builds Parcelink in build/ (RelWithDebInfo, Ninja).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARCELINK_BENCH=OFF "$@" >/dev/null
cmake --build build
