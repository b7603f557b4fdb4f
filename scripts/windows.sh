#!/usr/bin/env bash
# The Windows build: cross-compiles the engine, the command line and the simulator with MinGW-w64
# into build-windows/ (static .exe files, no DLLs needed) and runs them under Wine against each
# other on 127.0.0.1.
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
  if [ "$status" -ne 0 ]; then
    fail "update: exit status $status, output: $out"
  elif ! cmp -s <(tail -c +$((image_start + 1)) "$image") \
    <(tail -c +$((image_start + 1)) "$work/flash-1.bin"); then
    fail "update: the flash differs from the image"
  elif [ -n "$(head -c "$image_start" "$work/flash-1.bin" | tr -d '\377')" ]; then
    fail "update: the flash below the start offset was written"
  else
    pass "update of profile 0x0B, flash checked"
  fi

  # The boot loader reports a wrong checksum for the third block.
  start_simulator "$work/checksum.log" "$wine" "$sim_exe" "${sim_0x0B[@]}" \
    --fault block:3:wrong-checksum
  status=0
  out=$(win "$cli_exe" update "$image" --address 127.0.0.1) || status=$?
  stop_simulator "$work/checksum.log"
  if [ "$status" -ne "$cli_update_failed_status" ]; then
    fail "checksum failure: exit status $status, not $cli_update_failed_status; output: $out"
  else
    pass "checksum failure ends with exit status $status"
  fi
}

run() {
  sim_exe=$(find "$dir" -name controller-sim.exe -print -quit)
  cli_exe=$(find "$dir" -name wifiupdate-cli.exe -print -quit)
  [ -n "$sim_exe" ] || { echo "no controller-sim.exe in $dir: run '$0 build' first" >&2; exit 1; }
  rm -rf "$work" && mkdir -p "$work"
  # A server left from elsewhere would make the sockets there; start this one here.
  "$wineserver" -k 2>/dev/null || true
  trap 'kill_simulator; "$wineserver" -k 2>/dev/null || true' EXIT
  # The first start lays out the prefix, which takes a while.
  "$wine" cmd /c exit >/dev/null 2>&1 || true

  [ -n "$cli_exe" ] || { echo "no wifiupdate-cli.exe in $dir" >&2; exit 1; }
  check_simulator
  check_cli
  "$wineserver" -w
  ((failures == 0)) || { echo "$failures Windows check(s) failed" >&2; exit 1; }
}

case "$step" in
  build) build ;;
  run) run ;;
  all) build && "$root/scripts/in-netns.sh" "$0" run ;;
  *) echo "usage: $0 [build|run|all]" >&2; exit 2 ;;
esac
