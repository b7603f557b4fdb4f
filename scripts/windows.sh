#!/usr/bin/env bash
# The Windows build: cross-compiles the window, the command line, the simulator and their Windows
# tests with MinGW-w64 into build-windows/ (static .exe files, no DLLs needed), makes the
# installer with NSIS, and runs them under Wine (the window on an Xvfb display of its own) against
# each other on 127.0.0.1.
#   scripts/windows.sh [build|run|all]     default: all
# `run` talks to loopback only and must itself be started inside a private network namespace
# (scripts/test.sh does that; `all` starts it through scripts/in-netns.sh). Wine keeps its
# prefix in build-windows/wine; its server is started and stopped inside that namespace, since
# Wine's sockets are made by its server, in the server's namespace.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${QNF_WINDOWS_BUILD_DIR:-"$root/build-windows"}
step=${1:-all}

# wifiupdate-cli's exit status for "update failed", the outcome of a checksum failure.
readonly cli_update_failed_status=1

build() {
  local generator=()
  [ -f "$dir/CMakeCache.txt" ] || ! command -v ninja >/dev/null || generator=(-G Ninja)
  cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DQNF_BUILD_WINDOW=OFF -DQNF_BUILD_TESTS=OFF >/dev/null
  cmake --build "$dir" -j "$(nproc)"
  build_installer
}

# The picture on the left of the installer's welcome and finish pages: the icon on a light
# ground, 164 x 314, an uncompressed 24-bit BMP (the only kind those pages show).
readonly welcome_bitmap_size=164x314 welcome_icon_size=112 welcome_icon_top=56
# make_welcome_bitmap OUT.bmp
make_welcome_bitmap() {
  local out=$1 icon="${1%.bmp}-icon.png"
  rsvg-convert -w "$welcome_icon_size" -h "$welcome_icon_size" \
    "$root/packaging/com.quenlor.WiFiUpdate.svg" -o "$icon"
  convert -size "$welcome_bitmap_size" 'gradient:#ffffff-#c5daee' "$icon" -gravity north \
    -geometry "+0+$welcome_icon_top" -composite -alpha off -type TrueColor "BMP3:$out"
}

# The installer, $dir/WiFiUpdate-<version>-setup.exe: the three programs, the README for Windows
# users (made from docs/ with CR LF line ends and the version, as the command line's zip has it),
# the icon and uninstall.exe, which runs the uninstaller and waits for it. The programs are copied
# into $dir/installer and, with a certificate (see sign_options), signed there, as are
# uninstall.exe, the uninstaller and the installer as they are made.
build_installer() {
  local window_exe="$dir/winshell/WiFiUpdate.exe" stage="$dir/installer" version
  if [ ! -f "$window_exe" ]; then
    echo "no $window_exe: the installer needs the window (target WiFiUpdate)" >&2
    return 1
  fi
  cmake --build "$dir" --target qnf_windows_icon >/dev/null
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
  rm -rf "$stage" && mkdir -p "$stage"
  cp "$window_exe" "$dir/cli/wifiupdate-cli.exe" "$dir/simulator/controller-sim.exe" "$stage/"
  local sign=()
  sign_options
  if ((${#sign[@]})); then
    "$root/scripts/sign-windows.sh" "$stage/WiFiUpdate.exe" "$stage/wifiupdate-cli.exe" \
      "$stage/controller-sim.exe"
  fi
  "$root/scripts/windows-readme.sh" --version "$version" --crlf --output "$stage/README.txt"
  make_welcome_bitmap "$stage/welcome.bmp"
  # The installer's own texts in every language of the catalogs.
  "$root/scripts/installer-texts.sh" "$stage/InstallerTexts.nsh"
  makensis -V2 -WX -DVERSION="$version" -DICON="$dir/WiFiUpdate.ico" "${sign[@]}" \
    -DINSTALLER_TEXTS="$stage/InstallerTexts.nsh" \
    -DOUTFILE="$stage/uninstall.exe" "$root/packaging/windows/UninstallStarter.nsi"
  makensis -V2 -WX -DVERSION="$version" -DWINDOW_EXE="$stage/WiFiUpdate.exe" \
    -DCLI_EXE="$stage/wifiupdate-cli.exe" -DSIM_EXE="$stage/controller-sim.exe" \
    -DUNINSTALL_STARTER_EXE="$stage/uninstall.exe" "${sign[@]}" \
    -DREADME="$stage/README.txt" -DICON="$dir/WiFiUpdate.ico" \
    -DWELCOME_BITMAP="$stage/welcome.bmp" -DOUTFILE="$dir/WiFiUpdate-$version-setup.exe" \
    -DINSTALLER_TEXTS="$stage/InstallerTexts.nsh" \
    "$root/packaging/windows/WiFiUpdate.nsi"
  # What ships, once more as a whole; the uninstaller inside the installer is checked where it is
  # installed, under Wine (check_installer).
  if [ -n "${QNF_SIGN_VERIFY_CA:-}" ]; then
    verify_signatures "$stage/WiFiUpdate.exe" "$stage/wifiupdate-cli.exe" \
      "$stage/controller-sim.exe" "$stage/uninstall.exe" "$dir/WiFiUpdate-$version-setup.exe" ||
      return 1
  fi
}

# verify_signatures FILE...: each file's signature verifies against QNF_SIGN_VERIFY_CA; says
# which do not.
verify_signatures() {
  local file bad=0
  for file in "$@"; do
    osslsigncode verify -CAfile "$QNF_SIGN_VERIFY_CA" -in "$file" >/dev/null 2>&1 || {
      echo "the signature of $file does not verify against $QNF_SIGN_VERIFY_CA" >&2
      bad=1
    }
  done
  return "$bad"
}

# sign_options: sets `sign` to makensis's define that signs with scripts/sign-windows.sh when
# QNF_SIGN_PKCS12 names a certificate; without one, says once that nothing is signed. With
# QNF_SIGN_THROWAWAY=1 (the test command), and no certificate named, it makes a self-signed one
# for this build alone in $dir/throwaway-signing, a new key each time, and every signature is
# verified against it as it is made.
sign_options() {
  local keys="$dir/throwaway-signing"
  rm -rf "$keys"
  if [ -z "${QNF_SIGN_PKCS12:-}" ] && [ "${QNF_SIGN_THROWAWAY:-}" = 1 ]; then
    (umask 077 && mkdir -p "$keys")
    QNF_SIGN_PASSWORD=$(openssl rand -hex 16)
    openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/O=Quenlor/CN=Throwaway test signer" \
      -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
      -keyout "$keys/key.pem" -out "$keys/certificate.pem" 2>/dev/null
    printf '%s' "$QNF_SIGN_PASSWORD" >"$keys/password"
    openssl pkcs12 -export -inkey "$keys/key.pem" -in "$keys/certificate.pem" \
      -passout "file:$keys/password" -out "$keys/signer.p12"
    rm -f "$keys/key.pem" "$keys/password"
    export QNF_SIGN_PKCS12="$keys/signer.p12" QNF_SIGN_PASSWORD
    export QNF_SIGN_VERIFY_CA="$keys/certificate.pem"
    # Never a server in a test.
    unset QNF_SIGN_TIMESTAMP_URL
  fi
  if [ -n "${QNF_SIGN_PKCS12:-}" ]; then
    sign=(-DSIGN="$root/scripts/sign-windows.sh")
  else
    echo "Not signed: QNF_SIGN_PKCS12 names no certificate (docs/windows.md, \"Signing\")." >&2
  fi
}

# --- run: everything below runs the .exe files under Wine -------------------------------------

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver64 || echo /usr/lib/wine/wineserver64)
export WINEPREFIX="$dir/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work="$dir/run"

# Windows programs end their lines with CR LF.
win() { "$wine" "$@" | tr -d '\r'; }

# shellcheck source=scripts/check-helpers.sh
source "$root/scripts/check-helpers.sh"

check_simulator() {
  local help
  help=$(win "$sim_exe" --help) || fail "controller-sim.exe --help: exit status $?"
  grep -q "^Usage: controller-sim" <<<"$help" && pass "controller-sim.exe --help" ||
    fail "controller-sim.exe --help printed no usage"

  expect_answer "$work/answer.log" "$wine" "$sim_exe" &&
    pass "controller-sim.exe answers on 127.0.0.1" ||
    fail "controller-sim.exe did not answer"
}

# Profile 0x0B (boot-loader dialect 8, one MCU): 0x4000 bytes, blocks from 0xC00, model byte at
# 0xBFC. The data is never 0xFF, so every block from 0xC00 on is sent.
readonly image_length=$((0x4000)) image_start=$((0xC00)) image_model_at=$((0xBFC))
sim_0x0B=(--mode bootloader --model 0x0B --loader-type 8 --start-offset 0xC00 --flash-size 0x4000)

write_image() {
  local image=$1
  head -c "$image_length" /dev/zero | tr '\0' '\132' >"$image"
  printf '\x0B' | dd of="$image" bs=1 seek="$image_model_at" conv=notrunc status=none
}

# check_update WHAT STATUS OUTPUT IMAGE FLASH: the update ended well and the flash equals the
# image from the start offset on, erased below it.
check_update() {
  local what=$1 status=$2 out=$3 image=$4 flash=$5
  if [ "$status" -ne 0 ]; then
    fail "$what: exit status $status, output: $out"
  elif [ ! -f "$flash" ]; then
    fail "$what: no flash saved in $flash"
  elif ! cmp -s <(tail -c +$((image_start + 1)) "$image") \
    <(tail -c +$((image_start + 1)) "$flash"); then
    fail "$what: the flash differs from the image"
  elif [ -n "$(head -c "$image_start" "$flash" | tr -d '\377')" ]; then
    fail "$what: the flash below the start offset was written"
  else
    pass "$what, flash checked"
  fi
}

check_cli() {
  local out status
  out=$(win "$cli_exe" --help) && pass "wifiupdate-cli.exe --help" ||
    fail "wifiupdate-cli.exe --help: exit status $?"

  # Version query: digits 011223 read as "1.18.23" (hexadecimal pairs written in decimal).
  start_simulator "$work/version.log" "$wine" "$sim_exe" --version-digits 011223
  status=0
  out=$(win "$cli_exe" version --address 127.0.0.1) || status=$?
  stop_simulator "$work/version.log"
  [ "$status" -eq 0 ] && grep -q "1\.18\.23" <<<"$out" && pass "version query" ||
    fail "version query: exit status $status, output: $out"

  # A full update of one profile; the flash must equal the image from the start offset on and
  # stay erased below it.
  local image="$work/0x0B.QNF"
  write_image "$image"
  start_simulator "$work/update.log" "$wine" "$sim_exe" "${sim_0x0B[@]}" \
    --save-flash "$work/flash-"
  status=0
  out=$(win "$cli_exe" update "$image" --address 127.0.0.1) || status=$?
  stop_simulator "$work/update.log"
  check_update "update of profile 0x0B" "$status" "$out" "$image" "$work/flash-1.bin"

  # The same in a folder named outside every ANSI code page, where the simulator writes the image
  # and saves its flash: the names reach both programs as UTF-16, and every file opens by them.
  local folder="$work/Прошивка 固件"
  mkdir -p "$folder"
  status=0
  out=$(win "$sim_exe" --write-image "$folder/0x0B.QNF" --model 0x0B) || status=$?
  [ "$status" -eq 0 ] && [ -f "$folder/0x0B.QNF" ] &&
    pass "controller-sim.exe --write-image into \"$(basename "$folder")\"" ||
    fail "controller-sim.exe --write-image into $folder: exit status $status, output: $out"
  start_simulator "$work/unicode.log" "$wine" "$sim_exe" "${sim_0x0B[@]}" \
    --save-flash "$folder/flash-"
  status=0
  out=$(win "$cli_exe" update "$folder/0x0B.QNF" --address 127.0.0.1 \
    --trace "$folder/update.trace") || status=$?
  stop_simulator "$work/unicode.log"
  check_update "update in \"$(basename "$folder")\", its flash saved there" "$status" "$out" \
    "$folder/0x0B.QNF" "$folder/flash-1.bin"
  grep -q "sent" "$folder/update.trace" 2>/dev/null && pass "trace written into that folder" ||
    fail "no trace in $folder"

  # The boot loader reports a wrong checksum for the third block.
  start_simulator "$work/checksum.log" "$wine" "$sim_exe" "${sim_0x0B[@]}" \
    --fault block:3:wrong-checksum
  status=0
  out=$(win "$cli_exe" update "$image" --address 127.0.0.1 --trace "$work/checksum.trace") ||
    status=$?
  stop_simulator "$work/checksum.log"
  if [ "$status" -ne "$cli_update_failed_status" ]; then
    fail "checksum failure: exit status $status, not $cli_update_failed_status; output: $out"
  else
    pass "checksum failure ends with exit status $status"
  fi
  check_cli_language
}

# check_cli_language: the command line speaks German when asked to and on a German Windows (Wine
# takes the UI language from the locale), its umlauts written as UTF-8.
check_cli_language() {
  local english out how
  english=$(win "$cli_exe" --help 2>&1) || true
  for how in "--language de --help" "--help on a German Windows"; do
    if [[ $how == --language* ]]; then
      out=$(win "$cli_exe" --language de --help 2>&1) || true
    else
      out=$(LC_ALL=de_DE.UTF-8 win "$cli_exe" --help 2>&1) || true
    fi
    if [ "$out" != "$english" ] && iconv -f UTF-8 -t UTF-8 <<<"$out" >/dev/null 2>&1 &&
      grep -q '[äöüÄÖÜß]' <<<"$out"; then
      pass "wifiupdate-cli.exe $how: German, in UTF-8"
    else
      fail "wifiupdate-cli.exe $how: not German in UTF-8: $(head -n 3 <<<"$out")"
    fi
  done
}

# check_cli_replay WHAT CLI [OPTIONS...]: CLI replays the checksum failure's trace as recorded:
# the command line starts controller-sim.exe --replay as a child process of its own and compares
# the two traces.
check_cli_replay() {
  local what=$1 cli=$2 out status=0
  shift 2
  out=$(win "$cli" replay "$work/checksum.trace" --image "$work/0x0B.QNF" "$@") || status=$?
  if [ "$status" -eq 0 ] &&
    grep -q "^Behaved as recorded: .*the same outcome (update-failed), the same texts\.$" <<<"$out"
  then
    pass "$what"
  else
    fail "$what: exit status $status, output: $out"
  fi
}

# check_replay: the checksum failure's trace, written by the Windows command line, is replayed by
# the Linux simulator with the Linux command line against it; a trace of the same failure written
# by the Linux command line is replayed by the Windows command line's replay, which runs the
# Windows simulator. Each replay must have been sent exactly what the trace recorded. The Linux
# programs come from the Linux build the suite tests.
check_replay() {
  local linux=${QNF_LINUX_BUILD_DIR:-"$root/build"} image="$work/0x0B.QNF" status
  local linux_sim linux_cli
  # The Linux command line's history goes beside the traces, not into the user's.
  local -x XDG_STATE_HOME="$work/linux-state"
  linux_sim="$linux/simulator/controller-sim" linux_cli="$linux/cli/wifiupdate-cli"
  if [ ! -x "$linux_sim" ] || [ ! -x "$linux_cli" ]; then
    fail "replay across systems: no Linux build in $linux (scripts/build.sh $linux first)"
    return
  fi

  local log="$work/replay-linux.log"
  start_simulator "$log" "$linux_sim" --replay "$work/checksum.trace" ||
    { fail "replay of a Windows trace: no replay"; return; }
  "$linux_cli" update "$image" --address 127.0.0.1 >/dev/null 2>&1 || true
  status=0
  end_replay "$log" || status=$?
  # Up to the failed block and the abort after it.
  [ "$status" -eq 0 ] && grep -q "^The tool sent exactly what the trace recorded" "$log.txt" &&
    grep -q "matched 128  block 3 of" "$log.txt" && grep -q "matched 1  abort" "$log.txt" &&
    pass "a trace of the Windows command line replayed by the Linux simulator" ||
    fail "a Windows trace replayed on Linux: the replay's exit status $status, its log:" \
      "$(tail -5 "$log.txt")"

  start_simulator "$work/record-linux.log" "$linux_sim" "${sim_0x0B[@]}" \
    --fault block:3:wrong-checksum
  status=0
  "$linux_cli" update "$image" --address 127.0.0.1 --trace "$work/linux.trace" >/dev/null 2>&1 ||
    status=$?
  stop_simulator "$work/record-linux.log"
  [ "$status" -eq "$cli_update_failed_status" ] ||
    fail "replay: the Linux command line's traced update, exit status $status"
  local out
  status=0
  out=$(win "$cli_exe" replay "$work/linux.trace" --image "$image" \
    --simulator "$(win winepath -w "$sim_exe")") || status=$?
  [ "$status" -eq 0 ] &&
    grep -q "^Behaved as recorded: .*the same outcome (update-failed), the same texts\.$" <<<"$out" &&
    pass "a trace of the Linux command line replayed by the Windows command line and simulator" ||
    fail "a Linux trace replayed on Windows: exit status $status, output: $out"
  check_replay_killed
}

# check_replay_killed: the Windows command line's replay killed outright takes its simulator
# along, as the job object it puts the simulator in ends with the replay's last handle; a
# simulator left running is ended here by its id.
check_replay_killed() {
  local out="$work/killed-replay.txt" trace="$work/killed.trace" pid sim state
  cp "$work/checksum.trace" "$trace"
  : >"$out"
  "$wine" "$cli_exe" replay "$trace" --image "$work/0x0B.QNF" \
    --simulator "$(win winepath -w "$sim_exe")" >"$out" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    grep -q "^Replaying " "$out" && break
    sleep 0.1
  done
  sim=$(pgrep -f -- "controller-sim.exe --replay $trace" | head -n 1)
  if [ -z "$sim" ]; then
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    fail "replay killed: its simulator did not start: $(tr -d '\r' <"$out")"
    return
  fi
  kill -KILL "$pid"
  # Its status is the kill's, 137: no failure of the script's.
  wait "$pid" 2>/dev/null || true
  # Gone, or a zombie that no parent has reaped yet. Alone, the simulator would wait for the
  # quiet tool for more than 5 s; a loaded wineserver may take a moment to end the job.
  for _ in $(seq 30); do
    state=$(ps -o stat= -p "$sim" 2>/dev/null) || break
    [[ "$state" == Z* ]] && break
    sleep 0.1
  done
  if state=$(ps -o stat= -p "$sim" 2>/dev/null) && [[ "$state" != Z* ]]; then
    kill -KILL "$sim" 2>/dev/null
    fail "replay killed: its simulator (process $sim) was still running"
  else
    pass "replay killed: its simulator ended with it (job object)"
  fi
}

# The Windows-only units' own tests (tests/windows-units).
check_units() {
  local exe="$dir/tests/windows-units/windows_unit_test.exe" out
  if [ ! -f "$exe" ]; then
    fail "no $exe: run '$0 build' first"
  elif out=$(win "$exe" --gtest_brief=1 2>&1); then
    pass "Windows unit tests"
  else
    echo "$out" >&2
    fail "Windows unit tests"
  fi
}

# The installer as a script would run it, silent: refused on Windows 7; per user, the files in
# the user's programs folder, a Start-menu shortcut and an entry in "Apps & features"; the
# installed command line works; while a program runs the uninstaller, started as documented,
# removes nothing and says so by its status; then it takes all of it away before it returns, with
# status 0, and leaves the user's settings and traces.
check_installer() {
  local setup version out status name missing
  setup=$(find "$dir" -maxdepth 1 -name 'WiFiUpdate-*-setup.exe' -print -quit)
  [ -n "$setup" ] || { fail "no WiFiUpdate-*-setup.exe in $dir: run '$0 build' first"; return; }
  version=$(basename "$setup" | sed 's/^WiFiUpdate-\(.*\)-setup\.exe$/\1/')
  local key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\WiFiUpdate'
  local settings='HKCU\Software\Quenlor\WiFiUpdate\Window'
  local local_data programs shortcut traces
  local installed=(WiFiUpdate.exe wifiupdate-cli.exe controller-sim.exe README.txt uninstall.exe
    uninstall-worker.exe)
  local_data=$(win winepath -u "$(win cmd /c echo %LOCALAPPDATA%)")
  programs="${local_data%/}/Programs/WiFiUpdate"
  shortcut="$(win winepath -u "$(win cmd /c echo %APPDATA%)")"
  shortcut="${shortcut%/}/Microsoft/Windows/Start Menu/Programs/Quenlor WiFi Update.lnk"
  traces="${local_data%/}/WiFiUpdate/traces"
  # What an earlier run may have left; the user's settings and a trace of theirs.
  rm -rf "$programs" "$shortcut" "$traces"
  win reg delete "$key" /f >/dev/null 2>&1 || true
  win reg add "$settings" /v Address /d 127.0.0.1 /f >/dev/null
  mkdir -p "$traces" && echo "a user's trace" >"$traces/kept.trace"

  # On a Windows older than 10 version 1607 the window cannot start: the installer refuses it
  # and installs nothing. Wine plays Windows 7 for that, then Windows 10 for all that follows.
  "$wine" winecfg /v win7
  status=0
  win "$setup" /S || status=$?
  missing=""
  [ ! -e "$programs" ] || missing+=" the folder"
  [ ! -e "$shortcut" ] || missing+=" the shortcut"
  win reg query "$key" >/dev/null 2>&1 && missing+=" the uninstall key"
  if [ "$status" -eq 0 ] || [ -n "$missing" ]; then
    fail "silent install on Windows 7: exit status $status; installed:$missing"
  else
    pass "silent install on Windows 7 refused with exit status $status, nothing installed"
  fi
  "$wine" winecfg /v win10

  # On a German Windows: the installer speaks German, its own texts from the catalog.
  status=0
  LC_ALL=de_DE.UTF-8 win "$setup" /S || status=$?
  missing=""
  for name in "${installed[@]}"; do
    [ -f "$programs/$name" ] || missing+=" $name"
  done
  if [ "$status" -ne 0 ] || [ -n "$missing" ] || [ ! -f "$shortcut" ]; then
    fail "silent install: exit status $status, missing:$missing$([ -f "$shortcut" ] || echo " shortcut")"
  elif ! grep -q $'\r$' "$programs/README.txt"; then
    fail "silent install: README.txt without CR LF line ends"
  else
    pass "silent install: files and shortcut in place"
  fi
  # Built with the test's throwaway certificate, every installed program carries its signature,
  # the uninstaller that the installer wrote included.
  local certificate="$dir/throwaway-signing/certificate.pem" unsigned=""
  if [ -f "$certificate" ]; then
    for name in "${installed[@]}"; do
      [[ $name == *.exe ]] || continue
      osslsigncode verify -CAfile "$certificate" -in "$programs/$name" >/dev/null 2>&1 ||
        unsigned+=" $name"
    done
    [ -z "$unsigned" ] && pass "installed programs signed, each signature verified" ||
      fail "installed programs without a signature that verifies:$unsigned"
  fi
  # The installed command line finds the simulator installed beside it.
  check_cli_replay "installed replay, its simulator found beside it" "$programs/wifiupdate-cli.exe"
  out=$(win reg query "$key" 2>&1) || true
  missing=""
  for name in DisplayName DisplayVersion Publisher DisplayIcon UninstallString \
    QuietUninstallString InstallLocation EstimatedSize NoModify NoRepair; do
    grep -q "^ *$name " <<<"$out" || missing+=" $name"
  done
  if [ -n "$missing" ]; then
    fail "uninstall key: missing$missing; reg query: $out"
  elif ! grep -q "DisplayVersion *REG_SZ *$version\$" <<<"$out" ||
    ! grep -q 'QuietUninstallString *REG_SZ *".*\\uninstall.exe" /S$' <<<"$out"; then
    fail "uninstall key: wrong values: $out"
  else
    pass "uninstall key in place"
  fi

  # Explorer opens a .QNF with the window, the file's name as its one argument.
  local classes='HKCU\Software\Classes'
  out=$(win reg query "$classes\.QNF" /ve 2>&1; win reg query \
    "$classes\Quenlor.WiFiUpdate.Firmware\shell\open\command" /ve 2>&1) || true
  if grep -q 'REG_SZ *Quenlor.WiFiUpdate.Firmware$' <<<"$out" &&
    grep -q 'REG_SZ *".*\\WiFiUpdate.exe" "%1"$' <<<"$out"; then
    pass ".QNF files open with the window"
  else
    fail ".QNF association: $out"
  fi
  local type_name
  type_name=$(msggrep --no-wrap --msgid -F -e "Motor controller firmware image" "$root/po/de.po" |
    sed -n 's/^msgstr "\(.*\)"$/\1/p')
  out=$(win reg query "$classes\Quenlor.WiFiUpdate.Firmware" /ve 2>&1) || true
  [ -n "$type_name" ] && grep -q "REG_SZ *$type_name\$" <<<"$out" &&
    pass "installed on a German Windows: the image type named in German" ||
    fail "installed on a German Windows: the image type not named \"$type_name\": $out"

  start_simulator "$work/installed.log" "$wine" "$programs/controller-sim.exe" \
    --version-digits 011223
  status=0
  out=$(win "$programs/wifiupdate-cli.exe" version --address 127.0.0.1) || status=$?
  # While the simulator still runs, the uninstaller removes nothing and says so by its status:
  # the documented command, whose status is that of the uninstaller it waits for.
  local in_use_status=0
  win "$programs/uninstall.exe" /S || in_use_status=$?
  stop_simulator "$work/installed.log"
  [ "$status" -eq 0 ] && grep -q "1\.18\.23" <<<"$out" &&
    pass "the installed programs answer a version query" ||
    fail "installed version query: exit status $status, output: $out"
  missing=""
  for name in "${installed[@]}"; do
    [ -f "$programs/$name" ] || missing+=" $name"
  done
  [ -f "$shortcut" ] || missing+=" the shortcut"
  win reg query "$key" >/dev/null 2>&1 || missing+=" the uninstall key"
  if [ "$in_use_status" -ne 2 ] || [ -n "$missing" ]; then
    fail "uninstall while controller-sim.exe runs: exit status $in_use_status; removed:$missing"
  else
    pass "uninstall while controller-sim.exe runs: exit status $in_use_status, nothing removed"
  fi

  # All it took away is gone by the time it returns, but for uninstall.exe and its folder: Wine
  # cannot move a running program's file, as Windows does, so a copy of the uninstaller removes
  # them once uninstall.exe has ended.
  status=0
  win "$programs/uninstall.exe" /S || status=$?
  missing=""
  for name in "${installed[@]}"; do
    [ "$name" = uninstall.exe ] || [ ! -e "$programs/$name" ] || missing+=" $name"
  done
  [ ! -e "$shortcut" ] || missing+=" the shortcut"
  win reg query "$key" >/dev/null 2>&1 && missing+=" the uninstall key"
  win reg query "$classes\.QNF" >/dev/null 2>&1 && missing+=" the .QNF association"
  win reg query "$classes\Quenlor.WiFiUpdate.Firmware" >/dev/null 2>&1 &&
    missing+=" the image type"
  "$wineserver" -w
  [ ! -e "$programs" ] || missing+=" the folder ($(ls -A "$programs" | tr '\n' ' '))"
  if [ "$status" -ne 0 ] || [ -n "$missing" ]; then
    fail "silent uninstall: exit status $status; left:$missing"
  else
    pass "silent uninstall: exit status 0; files, folder, shortcut and key removed"
  fi
  if win reg query "$settings" /v Address 2>/dev/null | grep -q "127.0.0.1" &&
    [ -f "$traces/kept.trace" ]; then
    pass "settings and traces kept"
  else
    fail "the uninstaller took the user's settings or traces"
  fi
  check_uninstall_pages "$setup" "$programs"
}

# check_uninstall_pages SETUP FOLDER: uninstall.exe started as "Apps & features" starts it, with
# its pages, worked with the keyboard as a person would: Esc on the confirmation page cancels it,
# status 1 and nothing removed; Enter there and on the last page's Close takes everything away,
# status 0 once the pages are through.
readonly uninstall_page_tries=60 uninstall_page_pause=0.5 uninstall_end_wait=30
check_uninstall_pages() {
  local setup=$1 programs=$2 status window name missing
  start_display || { fail "Xvfb did not start: $(cat "$work/xvfb.log")"; return; }
  # Wine's desktop starts afresh on this display.
  "$wineserver" -k 2>/dev/null || true
  local -x DISPLAY=$display
  win "$setup" /S || { fail "install before the uninstaller's pages: exit status $?"; return; }

  uninstall_through_pages "$programs" Escape
  missing=""
  for name in "${installed[@]}"; do
    [ -f "$programs/$name" ] || missing+=" $name"
  done
  if [ -z "$window" ]; then
    fail "the uninstaller's pages did not show"
  elif [ "$status" != 1 ] || [ -n "$missing" ]; then
    fail "uninstall cancelled on its first page: exit status $status; removed:$missing"
  else
    pass "uninstall cancelled on its first page: exit status 1, nothing removed"
  fi

  uninstall_through_pages "$programs" Return
  stop_display
  if [ -z "$window" ]; then
    fail "the uninstaller's pages did not show"
  elif [ "$status" != 0 ] || [ -e "$programs" ]; then
    fail "uninstall through its pages: exit status $status; left: $(ls -A "$programs" 2>&1 | tr '\n' ' ')"
  else
    pass "uninstall through its pages: exit status 0, everything removed"
  fi
}

# uninstall_through_pages FOLDER KEY: starts FOLDER/uninstall.exe with its pages and presses KEY
# in its window until the window is gone; `window` is the window found, none when none showed,
# and `status` uninstall.exe's exit status.
uninstall_through_pages() {
  local programs=$1 key=$2 uninstaller title="^Quenlor WiFi Update Uninstall"
  window="" status=0
  "$wine" "$programs/uninstall.exe" &
  uninstaller=$!
  for _ in $(seq "$uninstall_page_tries"); do
    window=$(xdotool search --name "$title" 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    sleep "$uninstall_page_pause"
  done
  # Pressed while it removes the files, Enter does nothing.
  for _ in $(seq "$uninstall_page_tries"); do
    [ -n "$window" ] && xdotool search --name "$title" >/dev/null 2>&1 || break
    xdotool key --window "$window" "$key" 2>/dev/null || true
    sleep "$uninstall_page_pause"
  done
  for _ in $(seq "$uninstall_page_tries"); do
    kill -0 "$uninstaller" 2>/dev/null || break
    sleep "$uninstall_page_pause"
  done
  if kill -0 "$uninstaller" 2>/dev/null; then
    kill "$uninstaller" 2>/dev/null || true
    status="still running"
  else
    wait "$uninstaller" 2>/dev/null || status=$?
  fi
  # Its pages may be left open by a fault; then nothing would end the wait.
  timeout "$uninstall_end_wait" "$wineserver" -w || "$wineserver" -k 2>/dev/null || true
}

# The window: window-driver.exe starts WiFiUpdate.exe and works it as a person would, through
# window messages, against controller-sim.exe on 127.0.0.1. Wine shows its windows on an X
# display of this run's own, where no window manager runs.
xvfb_pid="" display=""
# start_display: an Xvfb display of this run's own, its name in $display.
start_display() {
  local display_file="$work/display"
  rm -f "$display_file"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  [ -s "$display_file" ] && display=":$(<"$display_file")"
}
stop_display() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}

# set_wine_dpi DPI: the DPI the next Wine server start gives every program.
set_wine_dpi() {
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
    >/dev/null 2>&1
}

# Where Windows keeps "Make text bigger".
readonly text_scale_key='HKCU\Software\Microsoft\Accessibility'

check_window() {
  local window_exe="$dir/winshell/WiFiUpdate.exe"
  local driver_exe="$dir/tests/windows-window/window-driver.exe"
  local status=0
  [ -f "$window_exe" ] || { fail "no $window_exe"; return; }
  [ -f "$driver_exe" ] || { fail "no $driver_exe"; return; }
  start_display || { fail "Xvfb did not start: $(cat "$work/xvfb.log")"; return; }
  # Wine's desktop starts afresh on this display, with the programs below.
  "$wineserver" -k 2>/dev/null || true
  local -x DISPLAY=$display
  # Without a window manager, Wine places its windows itself rather than wait for one to take
  # each window it shows or hides.
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  win "$driver_exe" --window "$window_exe" --simulator "$sim_exe" --work "$work/window" ||
    status=$?
  # The window on a German and on a Chinese Windows: Wine takes the UI language from the locale.
  local locale
  for locale in de_DE.UTF-8 zh_CN.UTF-8; do
    LC_ALL=$locale win "$driver_exe" --gtest_filter='WindowLanguageTest.*' --gtest_brief=1 \
      --window "$window_exe" --simulator "$sim_exe" --work "$work/window-$locale" || status=$?
  done
  # The window's texts again at 200 % (192 DPI, which a new Wine desktop reads as it starts) with
  # "Make text bigger" at 150 %.
  "$wineserver" -k 2>/dev/null || true
  set_wine_dpi 192
  "$wine" reg add "$text_scale_key" /v TextScaleFactor /t REG_DWORD /d 150 /f >/dev/null 2>&1
  win "$driver_exe" --gtest_filter='TextsFitTest.*' --window "$window_exe" \
    --simulator "$sim_exe" --work "$work/window-192dpi" || status=$?
  "$wine" reg delete "$text_scale_key" /v TextScaleFactor /f >/dev/null 2>&1 || true
  "$wineserver" -k 2>/dev/null || true
  set_wine_dpi 96
  "$wineserver" -k 2>/dev/null || true
  stop_display
  [ "$status" -eq 0 ] && pass "the window under Wine, driven by window-driver.exe" ||
    fail "the window under Wine: window-driver.exe exit status $status"
}

run() {
  # Not from a Wine prefix, where the installer check installs copies, nor the installer's copies.
  sim_exe=$(find "$dir" \( -path "$dir/wine*" -o -path "$dir/installer" \) -prune -o \
    -name controller-sim.exe -print -quit)
  cli_exe=$(find "$dir" \( -path "$dir/wine*" -o -path "$dir/installer" \) -prune -o \
    -name wifiupdate-cli.exe -print -quit)
  [ -n "$sim_exe" ] || { echo "no controller-sim.exe in $dir: run '$0 build' first" >&2; exit 1; }
  rm -rf "$work" && mkdir -p "$work"
  # An English Windows, whatever the caller's locale: the checks that want another say so.
  export LC_ALL=C.UTF-8
  # A server left from elsewhere would make the sockets there; start this one here.
  "$wineserver" -k 2>/dev/null || true
  trap 'kill_simulator; "$wineserver" -k 2>/dev/null || true; stop_display' EXIT
  # The first start lays out the prefix, which takes a while.
  "$wine" cmd /c exit >/dev/null 2>&1 || true

  [ -n "$cli_exe" ] || { echo "no wifiupdate-cli.exe in $dir" >&2; exit 1; }
  check_simulator
  check_units
  check_cli
  check_replay
  check_window
  check_installer
  "$wineserver" -w
  ((failures == 0)) || { echo "$failures Windows check(s) failed" >&2; exit 1; }
}

case "$step" in
  build) build ;;
  run) run ;;
  all) build && "$root/scripts/in-netns.sh" "$0" run ;;
  *) echo "usage: $0 [build|run|all]" >&2; exit 2 ;;
esac
