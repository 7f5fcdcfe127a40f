#!/usr/bin/env bash
# The mail benchmark (Release), run once on
# the loopback mail servers (the running shared ones, or its own).
# Extra arguments go to the benchmark, e.g.
#   bench/mailbox/run.sh --rounds=1 --mails=50
#   bench/mailbox/run.sh --protocol=imap      (receiving over IMAP)
#   bench/mailbox/run.sh --smime              (signed+encrypted send against plain)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
root="$(pwd)"
bench_build parcelink-mailbox mail_bench
build="$BENCH_BUILD"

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

# Bounded as a whole, whatever a tool does. Without arguments receiving is
# measured over POP3 and then over IMAP, then signed sending against plain.
if [ $# -gt 0 ]; then
  timeout 3600 "$build/bench/mailbox/mail_bench" --env="$PARCELINK_MAIL_ENV" --work="$work/run" "$@"
else
  status=0
  timeout 3600 "$build/bench/mailbox/mail_bench" --env="$PARCELINK_MAIL_ENV" --work="$work/pop3" || status=1
  timeout 3600 "$build/bench/mailbox/mail_bench" --env="$PARCELINK_MAIL_ENV" --work="$work/imap" --protocol=imap ||
    status=1
  timeout 3600 "$build/bench/mailbox/mail_bench" --env="$PARCELINK_MAIL_ENV" --work="$work/smime" --smime || status=1
  exit $status
fi
