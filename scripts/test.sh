#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
bash scripts/build.sh
# The mail library's tests run against real servers on loopback; they must
# run here, not skip, so a server that does not start fails the run. Servers
# already running (with IMAP) are used and left running: others may use them.
if bash scripts/mail-servers.sh status >/dev/null 2>&1 &&
  grep -q '^MAIL_IMAP=' "${PARCELINK_MAIL_ENV:-/tmp/parcelink-mail-servers.env}"; then
  :
else
  bash scripts/mail-servers.sh start
  trap 'bash "$root/scripts/mail-servers.sh" stop' EXIT
fi
export PARCELINK_REQUIRE_MAIL_SERVERS=1
(cd build && ctest --output-on-failure -j "$(nproc)" "$@")
# The Debian package is built, installed, checked and purged again: only
# where that is allowed (root with apt, as on CI), and not for a filtered run.
if [ $# -eq 0 ] && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  if [[ "$(dpkg-query -W -f='${Status}' parcelink 2>/dev/null || true)" == *"ok installed"* ]]; then
    echo "test.sh: the parcelink package is installed here; its test (scripts/package-test.sh) would remove it, so it did not run"
  else
    bash scripts/package-test.sh
  fi
fi
