#!/usr/bin/env bash
# Installs what is needed, builds, makes a ready installation (default:
# ~/Parcelink, or the folder given) and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:-$HOME/Parcelink}"
bash scripts/build.sh
./build/src/parcelink-setup --quiet "$target"
echo "Installation ready in $(cd "$target" && pwd)/"
if [ -x "$target/parcelink" ]; then
  exec "$target/parcelink"
else
  # The window program is not built yet: check the installation instead.
  "$target/parcelink-cli" check && echo "Installation check passed (parcelink-cli check)."
fi
