#!/usr/bin/env bash
# Real mail servers on loopback for the mail library's tests and benchmark:
# OpenSMTPD (SMTP) relaying over LMTP into a private Dovecot that serves the
# mail boxes over POP3 and IMAP. Nothing listens anywhere but loopback:
# 127.0.0.1 plain (no STARTTLS offered), 127.0.0.2 with TLS and a certificate
# from a test CA made at start, 127.0.0.3 with TLS and a self-signed
# certificate nobody trusts. The machine's trust store is not touched: the
# mail library trusts the test CA only when SSL_CERT_FILE names MAIL_CA_FILE.
#
#   scripts/mail-servers.sh start    start both (stops an older run first)
#   scripts/mail-servers.sh stop     stop both by the PIDs recorded at start
#   scripts/mail-servers.sh status   exit 0 when both answer
#
# What the tests need to know goes into an env file, by default
# /tmp/parcelink-mail-servers.env (PARCELINK_MAIL_ENV overrides it):
#   MAIL_SMTP, MAIL_POP3          host:port of the two servers
#   MAIL_IMAP                     host:port of IMAP (plain, like MAIL_POP3)
#   MAIL_DOMAIN                   the one domain the SMTP server accepts
#   MAIL_USERS                    the test users (user@MAIL_DOMAIN receives)
#   MAIL_PASSWORD_<user>          each user's POP3/IMAP password
#   MAIL_LONG_USER                a user with a 40-character name (not in
#                                 MAIL_USERS; its password is in MAIL_PASSWORD_<it>)
#   MAIL_MAILDIR                  Dovecot's mail folder; <user>/{cur,new,tmp}
#   MAIL_POP3_STARTTLS, MAIL_POP3S, MAIL_IMAP_STARTTLS, MAIL_IMAPS
#                                 host:port with TLS, the test CA's certificate
#   MAIL_UNTRUSTED_POP3S, MAIL_UNTRUSTED_IMAPS, MAIL_UNTRUSTED_IMAP_STARTTLS
#                                 host:port with TLS, a self-signed certificate
#   MAIL_CA_FILE                  the test CA (PEM), for SSL_CERT_FILE
#   MAIL_DOVECOT_LOG              Dovecot's log (logins show there)
#   MAIL_DIR, SMTPD_PID, DOVECOT_PID, DOVECOT_CHILDREN   for stop
#
# SMTP stays plain: Debian's OpenSMTPD 6.8 fails every TLS handshake with
# OpenSSL 3 ("EVP lib" in its separated key process), whatever the key.
#
# OpenSMTPD runs with a resolver configuration of its own (hosts file only,
# in a private mount namespace): otherwise it looks up each client's name in
# the DNS and some connections stall for seconds.
#
# OpenSMTPD uses fixed system paths (/var/spool/smtpd, /run/smtpd.sock), so
# one instance runs per machine; it needs root.
set -euo pipefail

ENV_FILE="${PARCELINK_MAIL_ENV:-/tmp/parcelink-mail-servers.env}"
SMTP_PORT="${PARCELINK_SMTP_PORT:-25825}"
LMTP_PORT="${PARCELINK_LMTP_PORT:-24825}"
POP3_PORT="${PARCELINK_POP3_PORT:-11825}"
IMAP_PORT="${PARCELINK_IMAP_PORT:-14325}"
# TLS listeners (127.0.0.2 trusted, 127.0.0.3 untrusted) on fixed ports.
POP3_STARTTLS_PORT=11826
POP3S_PORT=19925
IMAP_STARTTLS_PORT=14326
IMAPS_PORT=19935
TLS_HOST=127.0.0.2
UNTRUSTED_HOST=127.0.0.3
DOMAIN="example.test"
USERS=(ann bob carol dave erin frank gina hank ivan lena mona nina olga)
LONG_USER="purchasing-department-of-bigcompany-long"

log() { echo "mail-servers: $*" >&2; }

port_open() {  # host port
  (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null && return 0 || return 1
}

wait_port() {  # port seconds
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    port_open 127.0.0.1 "$1" && return 0
    sleep 0.1
  done
  return 1
}

alive() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }

stop_pid() {  # pid: TERM, wait up to 10 s, then KILL
  local pid=$1 i
  alive "$pid" || return 0
  kill "$pid" 2>/dev/null || true
  for ((i = 0; i < 100; i++)); do
    alive "$pid" || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

# A test CA, a server certificate it signed and a self-signed one, each good
# for localhost and the three loopback addresses.
make_certificates() {  # dir
  local d=$1 san="subjectAltName=DNS:localhost,IP:127.0.0.1,IP:$TLS_HOST,IP:$UNTRUSTED_HOST"
  local key=(-newkey rsa:2048 -nodes)
  openssl req -x509 "${key[@]}" -keyout "$d/ca.key" -out "$d/ca.pem" -days 30 -subj "/CN=Parcelink test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null &&
  openssl req "${key[@]}" -keyout "$d/server.key" -out "$d/server.csr" -subj "/CN=localhost" 2>/dev/null &&
  printf '%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" >"$d/server.ext" &&
  openssl x509 -req -in "$d/server.csr" -CA "$d/ca.pem" -CAkey "$d/ca.key" -CAcreateserial -days 30 \
    -extfile "$d/server.ext" -out "$d/server.pem" 2>/dev/null &&
  openssl req -x509 "${key[@]}" -keyout "$d/untrusted.key" -out "$d/untrusted.pem" -days 30 -subj "/CN=localhost" \
    -addext "$san" 2>/dev/null &&
  chmod 600 "$d"/*.key && chmod 644 "$d"/*.pem
}

do_stop() {
  [ -f "$ENV_FILE" ] || return 0
  # shellcheck disable=SC1090
  . "$ENV_FILE"
  stop_pid "${SMTPD_PID:-}"
  stop_pid "${DOVECOT_PID:-}"
  for pid in ${DOVECOT_CHILDREN:-}; do stop_pid "$pid"; done
  # The log child can be started after we looked; it is recorded in the
  # instance's own folder once the master is up.
  if [ -n "${MAIL_DIR:-}" ] && [ -d "$MAIL_DIR" ]; then
    rm -rf -- "$MAIL_DIR"
  fi
  rm -f -- "$ENV_FILE"
}

do_status() {
  [ -f "$ENV_FILE" ] || { log "not running (no $ENV_FILE)"; return 1; }
  # shellcheck disable=SC1090
  . "$ENV_FILE"
  alive "${SMTPD_PID:-}" || { log "smtpd is not running"; return 1; }
  alive "${DOVECOT_PID:-}" || { log "dovecot is not running"; return 1; }
  port_open 127.0.0.1 "${MAIL_SMTP##*:}" || { log "SMTP port does not answer"; return 1; }
  port_open 127.0.0.1 "${MAIL_POP3##*:}" || { log "POP3 port does not answer"; return 1; }
  if [ -n "${MAIL_IMAP:-}" ]; then
    port_open 127.0.0.1 "${MAIL_IMAP##*:}" || { log "IMAP port does not answer"; return 1; }
  fi
  echo "running: SMTP $MAIL_SMTP, POP3 $MAIL_POP3, IMAP ${MAIL_IMAP:-none}, TLS on ${MAIL_IMAPS%:*}, mail in $MAIL_MAILDIR"
}

do_start() {
  do_stop
  command -v smtpd >/dev/null || { log "OpenSMTPD (smtpd) is not installed: run scripts/install-deps.sh"; return 1; }
  command -v dovecot >/dev/null || { log "Dovecot is not installed: run scripts/install-deps.sh"; return 1; }
  [ -x /usr/lib/dovecot/imap ] || { log "Dovecot's IMAP (dovecot-imapd) is not installed: run scripts/install-deps.sh"; return 1; }
  command -v openssl >/dev/null || { log "openssl is not installed: run scripts/install-deps.sh"; return 1; }
  [ "$(id -u)" -eq 0 ] || { log "OpenSMTPD needs root"; return 1; }
  for p in "$SMTP_PORT" "$LMTP_PORT" "$POP3_PORT" "$IMAP_PORT"; do
    if port_open 127.0.0.1 "$p"; then log "port $p is taken by another program"; return 1; fi
  done
  for p in "$POP3_STARTTLS_PORT" "$POP3S_PORT" "$IMAP_STARTTLS_PORT" "$IMAPS_PORT"; do
    if port_open "$TLS_HOST" "$p"; then log "port $TLS_HOST:$p is taken by another program"; return 1; fi
  done

  local dir
  dir="$(mktemp -d /tmp/parcelink-mail-XXXXXX)"
  chmod 755 "$dir"
  mkdir -p "$dir/run" "$dir/state" "$dir/mail" "$dir/tls"
  chmod 1777 "$dir/mail"
  make_certificates "$dir/tls" || { log "cannot make the test certificates"; return 1; }

  # Users: POP3 login name and {PLAIN} password; mail boxes made up front so
  # that tests can drop messages straight into them.
  : >"$dir/passwd"
  : >"$dir/recipients"
  : >"$dir/virtual"
  local u envusers=""
  declare -A pass
  for u in "${USERS[@]}" "$LONG_USER"; do
    pass[$u]="pw-$u-$RANDOM"
    echo "$u:{PLAIN}${pass[$u]}::::::" >>"$dir/passwd"
    echo "$u@$DOMAIN" >>"$dir/recipients"
    echo "$u@$DOMAIN nobody" >>"$dir/virtual"
    mkdir -p "$dir/mail/$u/cur" "$dir/mail/$u/new" "$dir/mail/$u/tmp"
    [ "$u" = "$LONG_USER" ] || envusers="$envusers $u"
  done
  chown -R nobody:nogroup "$dir/mail"
  chmod -R 0777 "$dir/mail"/*
  chmod 644 "$dir/passwd" "$dir/recipients" "$dir/virtual"

  cat >"$dir/dovecot.conf" <<EOF
instance_name = parcelink-test-mail
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/dovecot.log
info_log_path = $dir/dovecot.log
listen = 127.0.0.1
protocols = pop3 imap lmtp
# TLS only where a test asks for it: the plain listeners on 127.0.0.1 offer
# no STARTTLS, so that clients there stay in plain text.
ssl = yes
ssl_cert = <$dir/tls/server.pem
ssl_key = <$dir/tls/server.key
local 127.0.0.1 {
  ssl = no
}
local $UNTRUSTED_HOST {
  ssl_cert = <$dir/tls/untrusted.pem
  ssl_key = <$dir/tls/untrusted.key
}
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_username_format = %Ln
mail_location = maildir:$dir/mail/%u
pop3_uidl_format = %08Xu%08Xv
mail_fsync = never
passdb {
  driver = passwd-file
  args = $dir/passwd
}
userdb {
  driver = static
  args = uid=nobody gid=nogroup home=$dir/mail/%u
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $POP3_PORT
  }
  inet_listener pop3_starttls {
    address = $TLS_HOST
    port = $POP3_STARTTLS_PORT
  }
  inet_listener pop3s {
    address = $TLS_HOST
    port = $POP3S_PORT
    ssl = yes
  }
  inet_listener pop3s_untrusted {
    address = $UNTRUSTED_HOST
    port = $POP3S_PORT
    ssl = yes
  }
}
service lmtp {
  inet_listener lmtp {
    address = 127.0.0.1
    port = $LMTP_PORT
  }
}
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = $IMAP_PORT
  }
  inet_listener imap_starttls {
    address = $TLS_HOST
    port = $IMAP_STARTTLS_PORT
  }
  inet_listener imap_starttls_untrusted {
    address = $UNTRUSTED_HOST
    port = $IMAP_STARTTLS_PORT
  }
  inet_listener imaps {
    address = $TLS_HOST
    port = $IMAPS_PORT
    ssl = yes
  }
  inet_listener imaps_untrusted {
    address = $UNTRUSTED_HOST
    port = $IMAPS_PORT
    ssl = yes
  }
}
EOF
  dovecot -c "$dir/dovecot.conf" -n >/dev/null 2>"$dir/dovecot-check.log" ||
    { log "Dovecot refuses its configuration:"; cat "$dir/dovecot-check.log" >&2; return 1; }

  cat >"$dir/smtpd.conf" <<EOF
table recipients file:$dir/recipients
table virtuals file:$dir/virtual
# The send benchmark's peer puts 200 mails through one session (the default
# stops at 100).
smtp limit max-mails 1000
listen on 127.0.0.1 port $SMTP_PORT
action "deliver" lmtp "127.0.0.1:$LMTP_PORT" rcpt-to virtual <virtuals>
match from any for domain "$DOMAIN" rcpt-to <recipients> action "deliver"
EOF
  smtpd -n -f "$dir/smtpd.conf" >"$dir/smtpd-check.log" 2>&1 ||
    { log "OpenSMTPD refuses its configuration:"; cat "$dir/smtpd-check.log" >&2; return 1; }

  dovecot -c "$dir/dovecot.conf"
  local dpid="" i
  for ((i = 0; i < 50; i++)); do
    [ -s "$dir/run/master.pid" ] && { dpid="$(cat "$dir/run/master.pid")"; break; }
    sleep 0.1
  done
  [ -n "$dpid" ] || { log "Dovecot did not start; see $dir/dovecot.log"; return 1; }

  # Client names from the hosts file only: a DNS lookup per connection stalls.
  printf 'lookup file\n' >"$dir/resolv.conf"
  if unshare -m true 2>/dev/null; then
    unshare -m sh -c 'mount --bind "$1" /etc/resolv.conf && exec smtpd -d -f "$2"' sh \
      "$dir/resolv.conf" "$dir/smtpd.conf" >"$dir/smtpd.log" 2>&1 </dev/null &
  else
    RES_OPTIONS="timeout:1 attempts:1" smtpd -d -f "$dir/smtpd.conf" >"$dir/smtpd.log" 2>&1 </dev/null &
  fi
  local spid=$!
  disown "$spid" 2>/dev/null || true

  {
    echo "MAIL_DIR=$dir"
    echo "MAIL_SMTP=127.0.0.1:$SMTP_PORT"
    echo "MAIL_POP3=127.0.0.1:$POP3_PORT"
    echo "MAIL_IMAP=127.0.0.1:$IMAP_PORT"
    echo "MAIL_POP3_STARTTLS=$TLS_HOST:$POP3_STARTTLS_PORT"
    echo "MAIL_POP3S=$TLS_HOST:$POP3S_PORT"
    echo "MAIL_IMAP_STARTTLS=$TLS_HOST:$IMAP_STARTTLS_PORT"
    echo "MAIL_IMAPS=$TLS_HOST:$IMAPS_PORT"
    echo "MAIL_UNTRUSTED_POP3S=$UNTRUSTED_HOST:$POP3S_PORT"
    echo "MAIL_UNTRUSTED_IMAPS=$UNTRUSTED_HOST:$IMAPS_PORT"
    echo "MAIL_UNTRUSTED_IMAP_STARTTLS=$UNTRUSTED_HOST:$IMAP_STARTTLS_PORT"
    echo "MAIL_CA_FILE=$dir/tls/ca.pem"
    echo "MAIL_DOVECOT_LOG=$dir/dovecot.log"
    echo "MAIL_LONG_USER=$LONG_USER"
    echo "MAIL_DOMAIN=$DOMAIN"
    echo "MAIL_USERS=\"${envusers# }\""
    for u in "${USERS[@]}"; do echo "MAIL_PASSWORD_$u=${pass[$u]}"; done
    echo "MAIL_PASSWORD_${LONG_USER//-/_}=${pass[$LONG_USER]}"
    echo "MAIL_MAILDIR=$dir/mail"
    echo "SMTPD_PID=$spid"
    echo "DOVECOT_PID=$dpid"
  } >"$ENV_FILE"

  if ! wait_port "$POP3_PORT" 10 || ! wait_port "$LMTP_PORT" 10 || ! wait_port "$IMAP_PORT" 10; then
    log "Dovecot does not answer; see $dir/dovecot.log"
    do_stop
    return 1
  fi
  if ! wait_port "$SMTP_PORT" 15; then
    log "OpenSMTPD does not answer; see $dir/smtpd.log"
    cat "$dir/smtpd.log" >&2 || true
    do_stop
    return 1
  fi
  # Dovecot's helper processes (log, config, anvil) outlive a killed master.
  echo "DOVECOT_CHILDREN=\"$(ps -o pid= --ppid "$dpid" | tr -s ' \n' ' ')\"" >>"$ENV_FILE"
  do_status
}

case "${1:-}" in
  start) do_start ;;
  stop) do_stop ;;
  status) do_status ;;
  *)
    echo "usage: $0 start|stop|status" >&2
    exit 2
    ;;
esac
