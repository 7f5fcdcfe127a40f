#!/usr/bin/env bash
# Builds the mail benchmark in Release (build-mailbench/) and runs it once on
# the loopback mail servers (the running shared ones, or its own).
# Extra arguments go to the benchmark, e.g.
#   bench/mailbox/run.sh --rounds=1 --mails=50
#   bench/mailbox/run.sh --protocol=imap      (receiving over IMAP)
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$(pwd)"
build="${PARCELINK_MAILBENCH_BUILD:-$root/build-mailbench}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARCELINK_BENCH=ON >/dev/null
# One job: the machine is small and shared.
cmake --build "$build" --target parcelink-mailbox mail_bench -j1

command -v getmail >/dev/null ||
  { echo "getmail (Debian package getmail6) is not installed: scripts/install-deps.sh installs it" >&2; exit 2; }

work="$(mktemp -d /tmp/parcelink-mailbench-XXXXXX)"
# getmail delivers as nobody when run as root: it must reach its Maildir.
chmod 755 "$work"
# The shared loopback servers when they run (with IMAP; the benchmark uses
# users no test touches); else an instance of our own, stopped at the end.
shared_env="${PARCELINK_MAIL_ENV:-/tmp/parcelink-mail-servers.env}"
own=0
if bash scripts/mail-servers.sh status >/dev/null 2>&1 && grep -q '^MAIL_PASSWORD_ivan=' "$shared_env"; then
  export PARCELINK_MAIL_ENV="$shared_env"
else
  if pgrep -x smtpd >/dev/null; then
    echo "an older OpenSMTPD runs: restart the servers with scripts/mail-servers.sh start" >&2
    exit 1
  fi
  export PARCELINK_MAIL_ENV="$work/servers.env"
  own=1
fi
cleanup() {
  [ "$own" -eq 1 ] && bash "$root/scripts/mail-servers.sh" stop || true
  rm -rf -- "$work"
}
trap cleanup EXIT
[ "$own" -eq 1 ] && bash scripts/mail-servers.sh start >/dev/null

# Bounded as a whole, whatever a tool does.
timeout 3600 "$build/bench/mailbox/mail_bench" --env="$PARCELINK_MAIL_ENV" --work="$work/run" "$@"
