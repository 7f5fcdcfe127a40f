#!/usr/bin/env bash
# Builds the mail benchmark in Release (build-mailbench/), starts the loopback
# mail servers, runs it once and stops the servers however the run ends.
# Extra arguments go to the benchmark, e.g.
#   bench/mailbox/run.sh --rounds=1 --mails=50
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$(pwd)"
build="${PARCELINK_MAILBENCH_BUILD:-$root/build-mailbench}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARCELINK_BENCH=ON >/dev/null
# One job: the machine is small and shared.
cmake --build "$build" --target parcelink-mailbox mail_bench -j1

# OpenSMTPD runs once per machine: wait (at most 15 minutes) while another
# run has it.
for ((i = 0; i < 180; i++)); do
  pgrep -x smtpd >/dev/null || break
  [ "$i" -eq 0 ] && echo "mail servers are in use by another run; waiting" >&2
  sleep 5
done
if pgrep -x smtpd >/dev/null; then
  echo "mail servers are still in use by another run; giving up" >&2
  exit 1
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
