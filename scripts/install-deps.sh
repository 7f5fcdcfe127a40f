#!/usr/bin/env bash
# Installs the Debian packages Parcelink needs to build, run and test.
# Idempotent: prints nothing and touches nothing when every package is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libqt6sql6-sqlite fonts-wqy-microhei xvfb xauth
  libvmime-dev libpugixml-dev libshp-dev pxlib-dev
  libxml2-utils dbview strace
  libkainjow-mustache-dev poppler-utils
  opensmtpd dovecot-pop3d dovecot-lmtpd dovecot-imapd openssl libssl-dev python3
  getmail6
  dpkg-dev fakeroot lintian help2man desktop-file-utils librsvg2-bin systemd
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
