#!/usr/bin/env bash
# Builds the Debian package parcelink_VERSION_ARCH.deb in the top folder of the
# source tree (installs what is needed, builds in build/ as build.sh does,
# then CPack's DEB generator; Depends: comes from dpkg-shlibdeps).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh -DPARCELINK_PACKAGE=ON
rm -f build/parcelink_*.deb
(cd build && cpack -G DEB >/dev/null)
debs=(build/parcelink_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package.sh: cpack made no package" >&2; exit 1; }
mv -f "${debs[0]}" .
echo "$(pwd)/$(basename "${debs[0]}")"
