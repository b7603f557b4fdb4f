#!/usr/bin/env bash
# Takes the pictures of the Windows window in the middle of an update: the real WiFiUpdate.exe
# under Wine on a virtual X display, against controller-sim.exe on 127.0.0.1, inside a private
# network namespace; once at 96 DPI and once at 144 DPI.
#   bash scripts/screenshot-windows.sh [OUTPUT-DIR] [PERCENT]    default docs/, 40
# Writes OUTPUT-DIR/windows-window-updating.png and windows-window-updating-144dpi.png. Needs the
# Windows build (scripts/windows.sh build), Xvfb, xdotool and ImageMagick's `import`. Wine keeps
# its prefix in build-windows/wine-shots; its server is started and stopped inside the namespace,
# since Wine's sockets are made by its server, in the server's namespace.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${QNF_WINDOWS_BUILD_DIR:-"$root/build-windows"}

if [ "${1:-}" != --in-netns ]; then
  out=$(mkdir -p "${1:-$root/docs}" && cd "${1:-$root/docs}" && pwd)
  missing=""
  for tool in Xvfb xdotool import; do command -v "$tool" >/dev/null || missing+=" $tool"; done
  [ -z "$missing" ] || { echo "missing:$missing" >&2; exit 1; }
  for exe in winshell/WiFiUpdate.exe simulator/controller-sim.exe; do
    [ -f "$dir/$exe" ] || { echo "no $dir/$exe: run scripts/windows.sh build" >&2; exit 1; }
  done
  exec "$root/scripts/in-netns.sh" bash "$0" --in-netns "$out" "${2:-40}"
fi
out=$2
percent=$3

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver64 || echo /usr/lib/wine/wineserver64)
export WINEPREFIX="$dir/wine-shots" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work="$WINEPREFIX/shots"
window_exe="$dir/winshell/WiFiUpdate.exe"
sim_exe="$dir/simulator/controller-sim.exe"

# Profile 0x0B (boot-loader dialect 8, one MCU, 64-byte blocks): 0x4000 bytes, blocks from 0xC00,
# model byte at 0xBFC. The data is never 0xFF, so all 208 blocks from 0xC00 on are sent; each
# answered 100 ms late, the update takes some 20 s, long enough to catch it at any percentage.
readonly image_length=$((0x4000)) image_model_at=$((0xBFC)) blocks=208
sim_args=(--mode bootloader --model 0x0B --loader-type 8 --start-offset 0xC00 --flash-size 0x4000
  --fault block:0:delay:100 --address 127.0.0.1 --port 11880)
# Where the window keeps what the person last entered.
readonly settings='HKCU\Software\Quenlor\WiFiUpdate\Window'
# The Update button in the window's design (client pixels at 96 DPI): its centre.
readonly update_x=$((152 + 75 / 2)) update_y=$((217 + 25 / 2))

xvfb_pid="" sim_pid="" app_pid=""
cleanup() {
  [ -z "$app_pid" ] || kill -KILL "$app_pid" 2>/dev/null || true
  [ -z "$sim_pid" ] || kill -KILL "$sim_pid" 2>/dev/null || true
  "$wineserver" -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

# A display of its own: -displayfd picks a number no other X server holds.
mkdir -p "$work"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY

win() { "$wine" "$@" 2>/dev/null | tr -d '\r'; }

# shoot DPI OUTPUT: one picture of the window at that DPI.
shoot() {
  local dpi=$1 output=$2 wid="" sent=0
  # Wine reads the DPI once per process, the desktop's included: a fresh server for each DPI.
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w
  "$wineserver" -p
  # The first start lays out the prefix, which takes a while.
  "$wine" wineboot -u >/dev/null 2>&1 || true
  win reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null

  local image_dir="$WINEPREFIX/drive_c/Firmware" image="motor-controller-1.90.QNF"
  mkdir -p "$image_dir"
  head -c "$image_length" /dev/zero | tr '\0' '\132' >"$image_dir/$image"
  printf '\x0B' | dd of="$image_dir/$image" bs=1 seek="$image_model_at" conv=notrunc status=none
  win reg add "$settings" /v Address /t REG_SZ /d 127.0.0.1 /f >/dev/null
  win reg add "$settings" /v UsingDongle /t REG_SZ /d false /f >/dev/null
  win reg add "$settings" /v Image /t REG_SZ /d "C:\\Firmware\\$image" /f >/dev/null

  local log="$work/sim-$dpi.log"
  "$wine" "$sim_exe" "${sim_args[@]}" >"$log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 300); do grep -q "listening on" "$log" && break; sleep 0.1; done
  grep -q "listening on" "$log" || { echo "controller-sim did not start:" >&2; cat "$log" >&2; return 1; }

  "$wine" "$window_exe" >"$work/window-$dpi.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 300); do
    wid=$(xdotool search --onlyvisible --name "Quenlor - WiFi" 2>/dev/null | head -n1) || true
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "the window did not show at $dpi DPI" >&2; return 1; }
  # Let it finish its first paint before the click.
  sleep 2
  xdotool mousemove --window "$wid" $((update_x * dpi / 96)) $((update_y * dpi / 96)) click 1

  # The simulator logs every block it is sent; the picture is taken once PERCENT of them are in.
  for _ in $(seq 600); do
    sent=$(grep -c '^ *[0-9.]* block ' "$log" || true)
    ((sent * 100 >= percent * blocks)) && break
    sleep 0.1
  done
  ((sent * 100 >= percent * blocks)) ||
    { echo "the update did not get to $percent% at $dpi DPI ($sent blocks):" >&2; tail "$log" >&2; return 1; }
  # Let the new text and the bar paint.
  sleep 0.3
  import -window "$wid" "$output"
  echo "$output ($dpi DPI, $(identify -format '%wx%h' "$output"))"

  kill -KILL "$app_pid" 2>/dev/null || true
  kill -KILL "$sim_pid" 2>/dev/null || true
  wait "$app_pid" "$sim_pid" 2>/dev/null || true
  app_pid="" sim_pid=""
}

shoot 96 "$out/windows-window-updating.png"
shoot 144 "$out/windows-window-updating-144dpi.png"
