#!/usr/bin/env bash
# Takes the README's pictures of a failure box with its details open, in both windows: the update
# fails on a checksum the simulated controller reports wrong, and the box's details are opened as
# a person opens them. Each window runs on a virtual X display of its own, inside a private
# network namespace, against controller-sim on 127.0.0.1.
#   bash scripts/screenshot-details.sh [OUTPUT-DIR]    default docs/
# Writes OUTPUT-DIR/qt-box-details.png (the Qt window, from QNF_BUILD_DIR, default build/, target
# box-screenshot) and OUTPUT-DIR/windows-box-details.png (WiFiUpdate.exe under Wine, from
# QNF_WINDOWS_BUILD_DIR, default build-windows/). Needs Xvfb, xdotool and ImageMagick's `import`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QNF_BUILD_DIR:-"$root/build"}
dir=${QNF_WINDOWS_BUILD_DIR:-"$root/build-windows"}

if [ "${1:-}" != --in-netns ]; then
  out=$(mkdir -p "${1:-$root/docs}" && cd "${1:-$root/docs}" && pwd)
  missing=""
  for tool in Xvfb xdotool import; do command -v "$tool" >/dev/null || missing+=" $tool"; done
  [ -z "$missing" ] || { echo "missing:$missing" >&2; exit 1; }
  for exe in "$build/tests/app/box-screenshot" "$dir/winshell/WiFiUpdate.exe" \
    "$dir/simulator/controller-sim.exe"; do
    [ -f "$exe" ] || { echo "no $exe: build it first" >&2; exit 1; }
  done
  exec "$root/scripts/in-netns.sh" bash "$0" --in-netns "$out"
fi
out=$2

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver64 || echo /usr/lib/wine/wineserver64)
export WINEPREFIX="$dir/wine-shots" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work="$WINEPREFIX/details"
window_exe="$dir/winshell/WiFiUpdate.exe"
sim_exe="$dir/simulator/controller-sim.exe"

# Profile 0x0B (boot-loader dialect 8, one MCU): 0x4000 bytes, blocks from 0xC00, model byte at
# 0xBFC; the boot loader reports a wrong checksum for the third block.
readonly image_length=$((0x4000)) image_model_at=$((0xBFC))
sim_args=(--mode bootloader --model 0x0B --loader-type 8 --start-offset 0xC00 --flash-size 0x4000
  --fault block:3:wrong-checksum --address 127.0.0.1 --port 11880)
readonly settings='HKCU\Software\Quenlor\WiFiUpdate\Window'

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

# The Qt window: the program opens the details itself and photographs the box.
QT_QPA_PLATFORM=xcb "$build/tests/app/box-screenshot" "$out/qt-box-details.png"

win() { "$wine" "$@" 2>/dev/null | tr -d '\r'; }

# The Windows window, its boxes drawn with their captions (Wine's own frames, as no window manager
# runs): Alt+U presses "&Update"; in the box, Tab goes from OK to "See details", Space opens them.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
"$wine" wineboot -u >/dev/null 2>&1 || true
win reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null
win reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null
image_dir="$WINEPREFIX/drive_c/Firmware" image="motor-controller-1.90.QNF"
mkdir -p "$image_dir"
# Text that does not repeat within a block, so that the checksums read as checksums do.
printf 'motor controller firmware 1.90 %.0s' $(seq $((image_length / 31 + 1))) >"$image_dir/$image"
truncate -s "$image_length" "$image_dir/$image"
printf '\x0B' | dd of="$image_dir/$image" bs=1 seek="$image_model_at" conv=notrunc status=none
win reg add "$settings" /v Address /t REG_SZ /d 127.0.0.1 /f >/dev/null
win reg add "$settings" /v UsingDongle /t REG_SZ /d false /f >/dev/null
win reg add "$settings" /v Image /t REG_SZ /d "C:\\Firmware\\$image" /f >/dev/null

"$wine" "$sim_exe" "${sim_args[@]}" >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 300); do grep -q "listening on" "$work/sim.log" && break; sleep 0.1; done
grep -q "listening on" "$work/sim.log" || { echo "controller-sim did not start" >&2; exit 1; }

"$wine" "$window_exe" >"$work/window.log" 2>&1 &
app_pid=$!
wid=""
for _ in $(seq 300); do
  wid=$(xdotool search --onlyvisible --name "Quenlor - WiFi" 2>/dev/null | head -n1) || true
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "the window did not show" >&2; exit 1; }
sleep 2
xdotool windowfocus --sync "$wid" key alt+u

box=""
for _ in $(seq 300); do
  box=$(xdotool search --onlyvisible --name "^Error$" 2>/dev/null | head -n1) || true
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || { echo "no failure box showed" >&2; tail "$work/sim.log" >&2; exit 1; }
sleep 0.5
xdotool windowfocus --sync "$box" key Tab space
# Let the box grow to its details and paint.
sleep 1
import -window "$box" "$out/windows-box-details.png"
echo "$out/windows-box-details.png"
