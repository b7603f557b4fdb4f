#!/usr/bin/env bash
# Unpacks the Debian package that scripts/package.sh left in a build folder into a scratch root
# there (not into this machine's own) and runs its programs from it: the file list, the desktop
# entry and the metainfo checked, --help of each program, and the installed simulator answering
# on 127.0.0.1, to a version query of the installed command line where there is one.
#   scripts/package-check.sh [build folder]     default: build-package
# It talks to loopback only and must itself be started inside a private network namespace
# (scripts/test.sh does that; so does scripts/in-netns.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build-package"}
# shellcheck source=scripts/check-helpers.sh
source "$root/scripts/check-helpers.sh"
trap kill_simulator EXIT

deb=$(ls "$dir"/*.deb)
scratch="$dir/installed"
rm -rf "$scratch" && mkdir -p "$scratch"
dpkg-deb --extract "$deb" "$scratch"
bin="$scratch/usr/bin"
app=com.quenlor.WiFiUpdate

files=(usr/bin/WiFiUpdate usr/bin/wifiupdate-cli usr/bin/controller-sim
  usr/share/man/man1/wifiupdate-cli.1.gz usr/share/man/man1/WiFiUpdate.1.gz
  usr/share/man/man1/controller-sim.1.gz
  "usr/share/applications/$app.desktop" "usr/share/icons/hicolor/scalable/apps/$app.svg"
  "usr/share/metainfo/$app.metainfo.xml" "usr/share/mime/packages/$app.xml"
  usr/share/doc/quenlor-wifi/copyright usr/share/doc/quenlor-wifi/changelog.gz)
cli="$bin/wifiupdate-cli"
missing=0
for f in "${files[@]}"; do
  [ -f "$scratch/$f" ] || { fail "$f is not in the package"; missing=$((missing + 1)); }
done
((missing > 0)) || pass "the package holds the ${#files[@]} expected files"

desktop-file-validate "$scratch/usr/share/applications/$app.desktop" &&
  pass "desktop entry valid" || fail "desktop entry"
# A file manager opens an image with the window: the entry takes a file and names the images'
# type, and that type matches .QNF in any case (a glob not marked case-sensitive).
grep -qx 'Exec=WiFiUpdate %f' "$scratch/usr/share/applications/$app.desktop" &&
  grep -qx 'MimeType=application/x-quenlor-firmware;' "$scratch/usr/share/applications/$app.desktop" &&
  pass "desktop entry opens .QNF files" || fail "desktop entry: no Exec with %f or no MimeType"
mime="$scratch/mime-database"
mkdir -p "$mime/packages" && cp "$scratch/usr/share/mime/packages/$app.xml" "$mime/packages/"
if update-mime-database "$mime" >/dev/null 2>&1 &&
  grep -qx '50:application/x-quenlor-firmware:\*\.qnf' "$mime/globs2"; then
  pass "image type: *.qnf in any case"
else
  fail "image type: $(cat "$mime/globs2" 2>/dev/null)"
fi
appstreamcli validate --no-net "$scratch/usr/share/metainfo/$app.metainfo.xml" >/dev/null &&
  pass "metainfo valid" || fail "metainfo: $(appstreamcli validate --no-net \
  "$scratch/usr/share/metainfo/$app.metainfo.xml")"

# --help works without a display, with nothing from the build tree.
expect_usage() {
  local name=$1 out
  shift
  out=$("$@" --help) || { fail "$name --help: exit status $?"; return; }
  grep -q "^Usage: $name" <<<"$out" && pass "installed $name --help" ||
    fail "$name --help printed no usage"
}
expect_usage WiFiUpdate env -u DISPLAY -u WAYLAND_DISPLAY "$bin/WiFiUpdate"
expect_usage controller-sim "$bin/controller-sim"
grep -q "without a controller\|No controller at hand" <("$bin/controller-sim" --help) &&
  pass "controller-sim --help tells how to try the tool without a controller" ||
  fail "controller-sim --help does not tell how to try the tool without a controller"

work="$dir/installed-run"
rm -rf "$work" && mkdir -p "$work"
if [ -x "$cli" ]; then
  expect_usage wifiupdate-cli "$cli"
  # Digits 011223 read as "1.18.23" (hexadecimal pairs written in decimal).
  start_simulator "$work/version.log" "$bin/controller-sim" --version-digits 011223
  status=0
  out=$("$cli" version --address 127.0.0.1) || status=$?
  stop_simulator "$work/version.log"
  [ "$status" -eq 0 ] && grep -q "1\.18\.23" <<<"$out" &&
    pass "installed wifiupdate-cli: version query against the installed simulator" ||
    fail "version query: exit status $status, output: $out"
else
  fail "no wifiupdate-cli in the package"
fi

((failures == 0)) || { echo "$failures check(s) of the installed package failed" >&2; exit 1; }
