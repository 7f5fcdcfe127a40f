#!/usr/bin/env bash
# Builds the Debian package and checks it as a Debian user meets it: control
# data and contents, lintian, the desktop file, the systemd units, manual
# pages and completion; then installs it with apt, makes an installation with
# parcelink-setup from /usr/bin, checks it before and after an upgrade, and
# purges the package again. Needs root and apt; leaves the machine as it
# found it (it refuses to start when parcelink is installed already).
set -euo pipefail
cd "$(dirname "$0")/.."
top="$(pwd)"

fail() { echo "package-test: $*" >&2; exit 1; }
step() { echo "package-test: $*"; }

[ "$(id -u)" -eq 0 ] || fail "run as root: the test installs the package"
command -v apt-get >/dev/null || fail "apt-get is missing"
if [[ "$(dpkg-query -W -f='${Status}' parcelink 2>/dev/null || true)" == *"ok installed"* ]]; then
  fail "parcelink is installed already; the test would remove it"
fi

deb="$(bash scripts/package.sh | tail -n 1)"
work="$(mktemp -d)"
installed=""
cleanup() {
  if [ -n "$installed" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq parcelink >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

version="$(build/src/parcelink-cli --version | awk '{print $2}')"
triplet="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
arch="$(dpkg --print-architecture)"
[ "$(basename "$deb")" = "parcelink_${version}_${arch}.deb" ] || fail "package file $deb, wanted parcelink_${version}_${arch}.deb"

step "control data"
info="$(dpkg-deb --info "$deb")"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = parcelink ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the programs say $version"
depends="$(field Depends)"
# Computed from the binaries: the libraries the programs and the two libraries link.
for lib in libvmime libpugixml libshp pxlib libsqlite3 libssl libqt6widgets6 libc6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
grep -q "^ Description: " <<<"$info" || fail "no Description"

step "contents"
contents="$(dpkg-deb --contents "$deb" | awk '{print $6}')"
for path in \
  usr/bin/parcelink usr/bin/parcelink-cli usr/bin/parcelink-setup \
  "usr/lib/$triplet/parcelink/libparcelink-engine.so" "usr/lib/$triplet/parcelink/libparcelink-mailbox.so" \
  usr/share/parcelink/System.ini usr/share/parcelink/Help/Index.htm \
  usr/share/applications/parcelink.desktop \
  usr/share/icons/hicolor/scalable/apps/parcelink.svg usr/share/icons/hicolor/48x48/apps/parcelink.png \
  usr/share/icons/hicolor/256x256/apps/parcelink.png \
  usr/share/man/man1/parcelink.1.gz usr/share/man/man1/parcelink-cli.1.gz usr/share/man/man1/parcelink-setup.1.gz \
  usr/share/bash-completion/completions/parcelink-cli \
  usr/lib/systemd/user/parcelink-exchange.service usr/lib/systemd/user/parcelink-exchange.timer \
  usr/share/doc/parcelink/copyright usr/share/doc/parcelink/changelog.gz; do
  grep -qx "./$path" <<<"$contents" || fail "the package lacks /$path"
done
if grep -v -e '^\./usr/' -e '^\./$' <<<"$contents" | grep -q .; then
  fail "files outside /usr: $(grep -v -e '^\./usr/' -e '^\./$' <<<"$contents" | head -n 3)"
fi

unpacked="$work/unpacked"
dpkg-deb -x "$deb" "$unpacked"
step "RUNPATH"
for program in parcelink parcelink-cli parcelink-setup; do
  runpath="$(readelf -d "$unpacked/usr/bin/$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
  [ "$runpath" = "\$ORIGIN/../lib/$triplet/parcelink" ] || fail "$program RUNPATH '$runpath'"
done

step "lintian"
lintian_out="$work/lintian.txt"
lintian --fail-on error --tag-display-limit 0 "$deb" >"$lintian_out" 2>&1 || {
  cat "$lintian_out" >&2
  fail "lintian reports errors"
}
if [ -s "$lintian_out" ]; then sed 's/^/  /' "$lintian_out"; fi

step "desktop file"
desktop-file-validate "$unpacked/usr/share/applications/parcelink.desktop"

step "manual pages list every command"
page="$(zcat "$unpacked/usr/share/man/man1/parcelink-cli.1.gz" | sed 's/\\-/-/g')"  # roff writes - as \-
while IFS=$'\t' read -r name _; do
  grep -qF -- "$name" <<<"$page" || fail "parcelink-cli(1) lacks the command $name"
done < <(build/src/parcelink-cli --commands)

step "completion"
completion="$unpacked/usr/share/bash-completion/completions/parcelink-cli"
complete_words() {  # the words completion offers after "parcelink-cli $*" (last word is being typed)
  bash -c 'source "$1"; shift; COMP_WORDS=(parcelink-cli "$@"); COMP_CWORD=$#; _parcelink_cli
           printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
offered="$(cd "$work" && complete_words "")"
while IFS=$'\t' read -r name _; do
  grep -qx -- "$name" <<<"$offered" || fail "completion does not offer $name"
done < <(build/src/parcelink-cli --commands)
offered="$(cd "$work" && complete_words import "")"
for table in $(build/src/parcelink-cli --tables); do
  grep -qx "$table" <<<"$offered" || fail "completion of import lacks $table"
done
offered="$(cd "$work" && complete_words --folder /tmp exchange --)"
grep -qx -- --wait <<<"$offered" || fail "completion of exchange lacks --wait"

step "apt-get install ./$(basename "$deb")"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")" >/dev/null

step "systemd units"
units=(/usr/lib/systemd/user/parcelink-exchange.service /usr/lib/systemd/user/parcelink-exchange.timer)
# The units name their manual page; where dpkg leaves manual pages out
# (path-exclude) or man is missing, that one check cannot be made.
man_check=--man=yes
if ! command -v man >/dev/null || [ ! -e /usr/share/man/man1/parcelink-cli.1.gz ]; then
  man_check=--man=no
  step "(no manual pages installed here: verify leaves out the Documentation= check)"
fi
verify="$(systemd-analyze verify "$man_check" "${units[@]}" 2>&1)" || fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify says: $verify"
grep -qx "OnCalendar=\*:0/10" "${units[1]}" && grep -qx "Persistent=true" "${units[1]}" || fail "timer schedule"

step "programs from /usr/bin"
[ "$(/usr/bin/parcelink --version)" = "parcelink $version" ] || fail "parcelink --version"
inst="$work/home/Parcelink"
/usr/bin/parcelink-setup --quiet "$inst" || fail "parcelink-setup from /usr/bin"
"$inst/parcelink-cli" check || fail "check through the installation's parcelink-cli"
/usr/bin/parcelink-cli --folder "$inst" check || fail "check with --folder"
for lib in libparcelink-engine.so libparcelink-mailbox.so; do
  [ "$(readlink "$inst/$lib")" = "/usr/lib/$triplet/parcelink/$lib" ] || fail "$inst/$lib is not the package's"
done
# The libraries load: the mail library tries the (closed) server and names it.
mail_library_answers() {
  local said
  said="$("$1" receive-mails 2>&1 || true)"
  [[ "$said" == *"127.0.0.1:9: cannot reach the server"* ]] || fail "the mail library did not answer: $said"
}
echo pw | "$inst/parcelink-cli" add-mail-server 127.0.0.1:9 ann --password-stdin --pop3 >/dev/null
mail_library_answers "$inst/parcelink-cli"
# A failed timer run ends non-zero and says why on standard error (the journal keeps it).
if reason="$(HOME="$work/nobody" /usr/bin/parcelink-cli --folder "$work/nowhere" exchange 2>&1 >/dev/null)"; then
  fail "exchange on a missing installation succeeded"
fi
[[ "$reason" == *"$work/nowhere"* ]] || fail "exchange on a missing installation said on standard error: '$reason'"

step "a source build's installation beside the package"
src_inst="$work/source-build"
build/src/parcelink-setup --quiet "$src_inst"
"$src_inst/parcelink-cli" check || fail "check of a source build's installation"
cmp -s build/src/parcelink-cli "$src_inst/parcelink-cli" || fail "the source build's installation lost its own programs"

step "upgrade"
repack="$work/repack"
dpkg-deb -R "$deb" "$repack"
sed -i "s/^Version: .*/Version: ${version}.1/" "$repack/DEBIAN/control"
dpkg-deb --root-owner-group -b "$repack" "$work/parcelink_${version}.1_${arch}.deb" >/dev/null
echo "ann" >"$inst/tmpin/kept.txt"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$work/parcelink_${version}.1_${arch}.deb" >/dev/null
[ "$(dpkg-query -W -f='${Version}' parcelink)" = "${version}.1" ] || fail "the upgrade did not install"
"$inst/parcelink-cli" check || fail "check after the upgrade"
mail_library_answers "$inst/parcelink-cli"
[ "$(cat "$inst/tmpin/kept.txt")" = ann ] || fail "the upgrade touched the installation's files"
"$src_inst/parcelink-cli" check || fail "check of the source build's installation after the upgrade"

step "apt-get purge parcelink"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq parcelink >/dev/null
installed=""
[ ! -e /usr/bin/parcelink-cli ] && [ ! -e "/usr/lib/$triplet/parcelink" ] || fail "purge left files behind"
[ -f "$inst/System.ini" ] || fail "purge touched the installation"
step "passed"
