#!/usr/bin/env bash
# The mail benchmark (Release): starts the loopback
# mail servers, runs it once and stops the servers however the run ends.
# Extra arguments go to the benchmark, e.g.
#   bench/mailbox/run.sh --rounds=1 --mails=50
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
root="$(pwd)"
bench_build parcelink-mailbox mail_bench
build="$BENCH_BUILD"

# OpenSMTPD runs once per machine: wait (at most PARCELINK_MAIL_WAIT seconds,
# 15 minutes unless set) while another run has it.
for ((i = 0; i < ${PARCELINK_MAIL_WAIT:-900} / 5; i++)); do
  pgrep -x smtpd >/dev/null || break
  [ "$i" -eq 0 ] && echo "mail servers are in use by another run; waiting" >&2
  sleep 5
done
if pgrep -x smtpd >/dev/null; then
  echo "mail servers are still in use by another run; giving up" >&2
  exit 2
fi

work="$(mktemp -d /tmp/parcelink-mailbench-XXXXXX)"
# getmail delivers as nobody when run as root: it must reach its Maildir.
chmod 755 "$work"
# Our own env file: stopping never touches another run's servers.
export PARCELINK_MAIL_ENV="$work/servers.env"
cleanup() {
  bash "$root/scripts/mail-servers.sh" stop || true
  rm -rf -- "$work"
}
trap cleanup EXIT
bash scripts/mail-servers.sh start >/dev/null

# Bounded as a whole, whatever a tool does.
timeout 3600 "$build/bench/mailbox/mail_bench" --env="$PARCELINK_MAIL_ENV" --work="$work/run" "$@"
